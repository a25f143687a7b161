// The shell's HTTP extension for the fake bridge: a scripted server whose bodies arrive in the
// chunks the test chooses.
import type { CommandHandlers } from './fake-bridge';

export interface FakeHttpRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string;
}

export interface FakeHttpAnswer {
  status?: number;
  statusText?: string;
  headers?: [string, string][];
  /** Body chunks in order; strings are sent as UTF-8. */
  chunks?: (string | Uint8Array)[];
  /** The response head never comes (until the request is cancelled). */
  neverAnswer?: boolean;
  /** After the chunks the body neither ends nor fails (until it is cancelled). */
  stallAfterChunks?: boolean;
  /** The read after the chunks fails with this text. */
  failAfterChunks?: string;
  /** fetch_send fails with this text. */
  sendError?: string;
}

export type FakeRoute = (request: FakeHttpRequest) => FakeHttpAnswer;

interface Exchange {
  request: FakeHttpRequest;
  answer?: FakeHttpAnswer;
  chunks: Uint8Array[];
  cancel?: (reason: string) => void;
  cancelled: boolean;
}

const encoder = new TextEncoder();
const BODY_URL_PREFIX = 'tarn://localhost/.stream/fake-';

export function base64(bytes: number[]): string {
  return btoa(String.fromCharCode(...bytes));
}

/** Cuts a text's UTF-8 bytes every `size` bytes, ignoring character boundaries. */
export function bytePieces(text: string, size: number): Uint8Array[] {
  const bytes = encoder.encode(text);
  const pieces: Uint8Array[] = [];
  for (let offset = 0; offset < bytes.length; offset += size) {
    pieces.push(bytes.subarray(offset, offset + size));
  }
  return pieces;
}

export class FakeHttpServer {
  /** Every request sent, in order. */
  requests: FakeHttpRequest[] = [];
  route: FakeRoute = () => ({ status: 404, chunks: ['not found'] });
  /** Answers each head with a one-time body URL that `fetchBody` serves. */
  bodyUrls = false;
  private readonly exchanges = new Map<number, Exchange>();
  private readonly bodies = new Map<number, Exchange>();
  /** Requests started with a key, until their head is answered or they are cancelled. */
  private readonly keys = new Map<string, number>();
  private nextRid = 1;

  /** Answers the extension's `plugin:http|*` commands. */
  addTo(commands: CommandHandlers): void {
    commands.set('plugin:http|fetch', (args) => this.fetch(args));
    commands.set('plugin:http|fetch_send', (args) => this.send(this.requestRid(args)));
    commands.set('plugin:http|fetch_read_body', (args) => this.read(args.rid as number));
    commands.set('plugin:http|fetch_cancel', (args) => {
      const rid = this.requestRid(args);
      this.forgetKeyOf(rid);
      this.cancel(this.exchanges.get(rid));
      return null;
    });
    commands.set('plugin:http|fetch_cancel_body', (args) => {
      this.cancel(this.bodies.get(args.rid as number));
      return null;
    });
  }

  private requestRid(args: Record<string, unknown>): number {
    if (typeof args.key !== 'string') return args.rid as number;
    const rid = this.keys.get(args.key);
    if (rid === undefined) throw `no request has the key ${args.key}`;
    return rid;
  }

  private forgetKeyOf(rid: number): void {
    for (const [key, keyed] of this.keys) if (keyed === rid) this.keys.delete(key);
  }

  private fetch(args: Record<string, unknown>): number {
    const key = typeof args.key === 'string' ? args.key : undefined;
    if (key !== undefined && this.keys.has(key)) throw `request key ${key} is already in use`;
    const config = args.clientConfig as {
      method: string;
      url: string;
      headers: [string, string][];
      data: string | Uint8Array | null;
    };
    const request: FakeHttpRequest = {
      method: config.method,
      url: config.url,
      headers: Object.fromEntries(
        config.headers.map(([name, value]) => [name.toLowerCase(), value]),
      ),
      body:
        typeof config.data === 'string'
          ? config.data
          : new TextDecoder().decode(config.data ?? undefined),
    };
    this.requests.push(request);
    const rid = this.nextRid++;
    this.exchanges.set(rid, { request, chunks: [], cancelled: false });
    if (key !== undefined) this.keys.set(key, rid);
    return rid;
  }

  private cancel(exchange: Exchange | undefined): void {
    if (!exchange || exchange.cancelled) return;
    exchange.cancelled = true;
    exchange.cancel?.('request cancelled');
  }

  private async send(rid: number): Promise<unknown> {
    const exchange = this.exchanges.get(rid);
    if (!exchange) throw 'unknown request';
    if (exchange.cancelled) throw 'request cancelled';
    const answer = this.route(exchange.request);
    if (answer.sendError) throw answer.sendError;
    if (answer.neverAnswer) {
      return new Promise((_, reject) => {
        exchange.cancel = reject;
      });
    }
    this.forgetKeyOf(rid);
    exchange.answer = answer;
    exchange.chunks = (answer.chunks ?? []).map((chunk) =>
      typeof chunk === 'string' ? encoder.encode(chunk) : chunk,
    );
    const bodyRid = this.nextRid++;
    this.bodies.set(bodyRid, exchange);
    return {
      status: answer.status ?? 200,
      statusText: answer.statusText ?? '',
      url: exchange.request.url,
      headers: answer.headers ?? [],
      rid: bodyRid,
      ...(this.bodyUrls ? { bodyUrl: `${BODY_URL_PREFIX}${bodyRid}` } : {}),
    };
  }

  /**
   * The page's fetch of a body URL, as the webview serves it: the chunks in order; a failed
   * transfer ends the stream and a cancelled body fails it, each without its cause, which a read
   * of the body id tells.
   */
  async fetchBody(url: string, init?: RequestInit): Promise<Response> {
    const exchange = this.bodies.get(Number(url.slice(BODY_URL_PREFIX.length)));
    if (!url.startsWith(BODY_URL_PREFIX) || !exchange?.answer) {
      throw new TypeError('Load failed');
    }
    const answer = exchange.answer;
    const body = new ReadableStream<Uint8Array>({
      pull: async (controller) => {
        const next = exchange.chunks.shift();
        if (exchange.cancelled) {
          if (next) controller.enqueue(next);
          else controller.error(new TypeError('Load failed'));
          return;
        }
        if (answer.failAfterChunks) {
          if (next) controller.enqueue(next);
          else controller.close();
          return;
        }
        if (next) controller.enqueue(next);
        else if (answer.stallAfterChunks) {
          await new Promise<void>((resolve) => init?.signal?.addEventListener('abort', () => resolve()));
          controller.error(new DOMException('The operation was aborted.', 'AbortError'));
        } else controller.close();
      },
    });
    return new Response(body);
  }

  // Like the extension: base64 text of the chunk followed by one flag byte (1 = end).
  private async read(rid: number): Promise<string> {
    const exchange = this.bodies.get(rid);
    if (!exchange?.answer) throw 'unknown body';
    if (exchange.cancelled) throw 'request cancelled';
    const next = exchange.chunks.shift();
    if (next) return base64([...next, 0]);
    if (exchange.answer.failAfterChunks) throw exchange.answer.failAfterChunks;
    if (exchange.answer.stallAfterChunks) {
      return new Promise((_, reject) => {
        exchange.cancel = reject;
      });
    }
    return base64([1]);
  }
}
