// The window's timed refresh of the chat-history search index: a check 90 s after start and every
// 15 minutes, put off while the user is active, at most one refresh per 30 minutes.
import { invokeOptional } from '../lib/optional-command';

declare module '../lib/commands' {
  interface BackendCommands {
    semantic_history_search_freshness: { args: NoArgs; result: HistorySearchFreshness };
    control_managed_service: { args: { serviceId: string; action: string }; result: unknown };
  }
}

export interface HistorySearchFreshness {
  installed: boolean;
  indexReady?: boolean;
  totalConversations: number;
  pendingConversations: number;
  lastIndexedAt: string | null;
}

export const FIRST_CHECK_MS = 90_000;
export const CHECK_EVERY_MS = 15 * 60_000;
export const ACTIVITY_QUIET_MS = 2 * 60_000;
export const IDLE_TIMEOUT_MS = 30_000;
export const MIN_REFRESH_GAP_MS = 30 * 60_000;
export const STALE_INDEX_MS = 15 * 60_000;

/** Whether the index needs a refresh: installed, something waiting, last run old enough. */
export function historyIndexNeedsRefresh(freshness: HistorySearchFreshness, now: number): boolean {
  if (!freshness.installed || freshness.pendingConversations < 1) return false;
  const last = freshness.lastIndexedAt ? Date.parse(freshness.lastIndexedAt) : Number.NaN;
  return Number.isNaN(last) || now - last >= STALE_INDEX_MS;
}

/** How long a check waits for the user's last key press, pointer or typing to be 2 minutes old. */
export function activityDelay(visible: boolean, lastActivityAt: number | null, now: number): number {
  if (!visible || lastActivityAt === null) return 0;
  return Math.max(0, lastActivityAt + ACTIVITY_QUIET_MS - now);
}

/** How long the last refresh still blocks the next one. */
export function refreshGapLeft(lastStartedAt: number | null, now: number): number {
  return lastStartedAt === null ? 0 : Math.max(0, lastStartedAt + MIN_REFRESH_GAP_MS - now);
}

export interface HistoryRefreshServices {
  now(): number;
  enabled(): boolean;
  visible(): boolean;
  lastActivityAt(): number | null;
  setTimer(work: () => void, ms: number): () => void;
  whenIdle(work: () => void, timeoutMs: number): void;
  freshness(): Promise<HistorySearchFreshness | undefined>;
  update(): Promise<unknown>;
  log(message: string): void;
}

/** Starts the checks; answers the function that stops them. */
export function startHistoryIndexRefresh(services: HistoryRefreshServices): () => void {
  let lastStartedAt: number | null = null;
  let running = false;
  let stopped = false;
  let cancel = () => {};
  const schedule = (work: () => void, ms: number) => {
    cancel = services.setTimer(work, ms);
  };

  async function refresh() {
    if (stopped || running || !services.enabled() || refreshGapLeft(lastStartedAt, services.now()) > 0) return;
    running = true;
    try {
      const freshness = await services.freshness();
      // No chat-history search in this backend yet: nothing to refresh.
      if (!freshness || !historyIndexNeedsRefresh(freshness, services.now())) return;
      lastStartedAt = services.now();
      await services.update();
    } catch {
      services.log('[semantic-search] background refresh skipped');
    } finally {
      running = false;
    }
  }

  function check() {
    if (stopped) return;
    const wait = activityDelay(services.visible(), services.lastActivityAt(), services.now());
    if (wait > 0) {
      schedule(check, wait);
      return;
    }
    services.whenIdle(() => void refresh(), IDLE_TIMEOUT_MS);
    schedule(check, CHECK_EVERY_MS);
  }

  schedule(check, FIRST_CHECK_MS);
  return () => {
    stopped = true;
    cancel();
  };
}

const ACTIVITY_EVENTS = ['keydown', 'pointerdown', 'input'];

/** Starts the checks in the window with real timers, the page's activity and the backend. */
export function startWindowHistoryIndexRefresh(enabled: () => boolean): () => void {
  let lastActivity: number | null = null;
  const note = () => {
    lastActivity = Date.now();
  };
  for (const event of ACTIVITY_EVENTS) window.addEventListener(event, note, { capture: true, passive: true });
  const stop = startHistoryIndexRefresh({
    now: () => Date.now(),
    enabled,
    visible: () => document.visibilityState === 'visible',
    lastActivityAt: () => lastActivity,
    setTimer(work, ms) {
      const id = window.setTimeout(work, ms);
      return () => window.clearTimeout(id);
    },
    whenIdle(work, timeoutMs) {
      if (typeof window.requestIdleCallback === 'function') {
        window.requestIdleCallback(work, { timeout: timeoutMs });
      } else {
        window.setTimeout(work, 0);
      }
    },
    freshness: () => invokeOptional('semantic_history_search_freshness'),
    update: () => invokeOptional('control_managed_service', { serviceId: 'semantic-search', action: 'update' }),
    log: (message) => console.info(message),
  });
  return () => {
    stop();
    for (const event of ACTIVITY_EVENTS) window.removeEventListener(event, note, { capture: true });
  };
}
