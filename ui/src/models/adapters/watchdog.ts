// Cuts model requests that stall: one limit until the first data, another between data. Endpoints
// on the user's own machine or network get longer limits, since local models can be slow to load.

import { invoke } from '../../lib/backend';

export interface StallLimits {
  /** Until the response head arrives. */
  responseMs: number;
  /** Between two pieces of data. */
  inactivityMs: number;
}

export interface WatchdogLimits {
  remote: StallLimits;
  local: StallLimits;
}

export const DEFAULT_WATCHDOG_LIMITS: WatchdogLimits = {
  remote: { responseMs: 180_000, inactivityMs: 90_000 },
  local: { responseMs: 600_000, inactivityMs: 300_000 },
};

let currentLimits = DEFAULT_WATCHDOG_LIMITS;

/** Replaces the limits of every later request; with no argument, restores the defaults. */
export function overrideWatchdogLimits(limits?: WatchdogLimits): void {
  currentLimits = limits ?? DEFAULT_WATCHDOG_LIMITS;
}

/** One limit for every kind of wait. */
export function uniformWatchdogLimits(ms: number): WatchdogLimits {
  const limits = { responseMs: ms, inactivityMs: ms };
  return { remote: limits, local: limits };
}

export interface StallReport {
  baseUrl: string;
  waitedMs: number;
  elapsedMs: number;
  local: boolean;
}

export interface WatchdogOptions {
  baseUrl: string;
  callerSignal?: AbortSignal;
  /** The Ollama adapter always asks for local limits. */
  forceLocal?: boolean;
  limits?: WatchdogLimits;
  reportStall?: (report: StallReport) => void;
}

function inRange(octets: number[], first: number, secondFrom = 0, secondTo = 255): boolean {
  const [a, b] = octets as [number, number];
  return a === first && b >= secondFrom && b <= secondTo;
}

/** Whether the URL names the user's own machine or network. */
export function isLocalModelEndpoint(url: string): boolean {
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (['localhost', '127.0.0.1', '0.0.0.0', '::1', '[::1]'].includes(host)) return true;
  if (host.endsWith('.local') || host.endsWith('.ts.net')) return true;
  const match = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!match) return false;
  const octets = match.slice(1).map(Number);
  if (octets.some((octet) => octet > 255)) return false;
  return (
    inRange(octets, 10) ||
    inRange(octets, 192, 168, 168) ||
    inRange(octets, 172, 16, 31) ||
    inRange(octets, 100, 64, 127)
  );
}

function writeStallToAppLog(report: StallReport): void {
  invoke('app_log_event', {
    entry: {
      level: 'WARN',
      target: 'model.request',
      event: 'model_request_stalled',
      message: 'Model request stalled',
      context: report,
    },
  }).catch(() => undefined);
}

export class ModelRequestWatchdog {
  /** The signal to give the request: fires on a stall or on the caller's cancellation. */
  readonly signal: AbortSignal;
  private readonly controller = new AbortController();
  private readonly limits: StallLimits;
  private readonly local: boolean;
  private readonly startedAt = Date.now();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private done = false;
  private message: string | undefined;
  private readonly onCallerAbort = () => this.stop();

  constructor(private readonly options: WatchdogOptions) {
    this.signal = this.controller.signal;
    this.local = options.forceLocal === true || isLocalModelEndpoint(options.baseUrl);
    const limits = options.limits ?? currentLimits;
    this.limits = this.local ? limits.local : limits.remote;
    const caller = options.callerSignal;
    if (caller?.aborted) {
      this.stop();
      return;
    }
    caller?.addEventListener('abort', this.onCallerAbort, { once: true });
    this.arm(
      this.limits.responseMs,
      `Model request timed out: no response from the provider for ${seconds(this.limits.responseMs)} seconds.`,
    );
  }

  /** Why the watchdog cut the request, once it has. */
  get timeoutMessage(): string | undefined {
    return this.message;
  }

  /** Data arrived: the inactivity limit starts again. */
  activity(): void {
    this.arm(
      this.limits.inactivityMs,
      `Model response timed out: no data from the provider for ${seconds(this.limits.inactivityMs)} seconds.`,
    );
  }

  dispose(): void {
    this.done = true;
    clearTimeout(this.timer);
    this.options.callerSignal?.removeEventListener('abort', this.onCallerAbort);
  }

  private arm(limitMs: number, message: string): void {
    if (this.done) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(limitMs, message), limitMs);
  }

  private fire(limitMs: number, message: string): void {
    if (this.done) return;
    this.message = message;
    (this.options.reportStall ?? writeStallToAppLog)({
      baseUrl: this.options.baseUrl,
      waitedMs: limitMs,
      elapsedMs: Date.now() - this.startedAt,
      local: this.local,
    });
    this.stop();
  }

  private stop(): void {
    this.done = true;
    clearTimeout(this.timer);
    this.controller.abort();
  }
}

function seconds(ms: number): number {
  return Math.floor(ms / 1000);
}
