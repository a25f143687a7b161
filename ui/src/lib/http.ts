// Streaming HTTP requests through the shell's HTTP extension instead of the webview's network
// stack: `shellFetch` has the shape of the platform's fetch. A small body that came whole with
// its head comes in the head's answer; otherwise the body streams from the one-time URL the
// extension answers with (the backend pauses the transfer while the page does not read), and
// without one (an event feed has none) it is pulled chunk by chunk with `fetch_read_body`.

import { decodeBase64 } from './base64';
import { invoke } from './backend';
import type { HttpSendAnswer } from './http-shapes';

export const REQUEST_CANCELLED = 'Request cancelled';

export interface ShellFetchInit {
  method?: string;
  headers?: Record<string, string> | [string, string][] | Headers;
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
  maxRedirections?: number;
  /** Milliseconds allowed for connecting. */
  connectTimeout?: number;
  proxy?: unknown;
}

export interface ShellResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly ok: boolean;
  readonly headers: Headers;
  /** Null for the statuses that never carry a body. */
  readonly body: ReadableStream<Uint8Array> | null;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

// The largest body taken whole in the head's answer: it spares the page opening the body's URL.
const WHOLE_BODY_BYTES = 64 * 1024;

const STATUSES_WITHOUT_BODY = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED);
}

// The extension answers a body chunk as base64 text: the chunk's bytes, then one flag byte.
function bytesOf(answer: unknown): Uint8Array {
  if (typeof answer !== 'string') {
    throw new Error('The HTTP extension answered a body chunk that is not base64 text');
  }
  return decodeBase64(answer);
}

function requestHeaders(init: ShellFetchInit): [string, string][] {
  const headers = new Headers(init.headers);
  if (typeof init.body === 'string' && !headers.has('content-type')) {
    headers.set('content-type', 'text/plain;charset=UTF-8');
  }
  return [...headers.entries()];
}

// Whether every surrogate of the text has its pair (ES2024; the types here stop at ES2023).
const isWellFormed = (text: string) =>
  (text as unknown as { isWellFormed(): boolean }).isWellFormed();

// A text goes as it is: as bytes it would cross the bridge in base64 and become a list of byte
// values there. One with a lone surrogate, which JSON cannot carry to the backend, goes as the
// bytes the platform's fetch would send.
function requestData(body: ShellFetchInit['body']): string | Uint8Array | null {
  if (body === undefined || body === null || body.length === 0) return null;
  if (typeof body === 'string' && !isWellFormed(body)) return new TextEncoder().encode(body);
  return body;
}

// Ties a body stream to the caller's signal: an abort cancels the body and fails the stream.
function abortLink(signal: AbortSignal | undefined, cancelBody: () => void) {
  let onAbort: (() => void) | undefined;
  return {
    attach(controller: ReadableStreamDefaultController<Uint8Array>) {
      if (!signal) return;
      onAbort = () => {
        cancelBody();
        controller.error(cancelled());
      };
      if (signal.aborted) onAbort();
      else signal.addEventListener('abort', onAbort, { once: true });
    },
    detach() {
      if (onAbort) signal?.removeEventListener('abort', onAbort);
    },
  };
}

function bodyStream(rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
  };
  const abort = abortLink(signal, cancelBody);
  return new ReadableStream<Uint8Array>({
    start(controller) {
      abort.attach(controller);
    },
    async pull(controller) {
      let bytes: Uint8Array;
      try {
        bytes = bytesOf(await invoke('plugin:http|fetch_read_body', { rid }));
      } catch (error) {
        if (finished) return;
        cancelBody();
        controller.error(error);
        return;
      }
      if (finished) return;
      const end = bytes.length === 0 || bytes[bytes.length - 1] === 1;
      const chunk = bytes.subarray(0, Math.max(0, bytes.length - 1));
      if (chunk.length > 0) controller.enqueue(chunk);
      if (end) {
        finished = true;
        abort.detach();
        controller.close();
      }
    },
    cancel() {
      abort.detach();
      cancelBody();
    },
  });
}

// The cause of a failed body: the extension answers it to a read of the body id.
async function bodyFailure(rid: number, fallback: unknown): Promise<unknown> {
  try {
    await invoke('plugin:http|fetch_read_body', { rid });
    return fallback;
  } catch (cause) {
    return cause;
  }
}

// A body streamed from its URL ends even when the transfer failed, so that the page keeps the
// bytes that came before; the extension still holds the failure. After a clean end the body is
// gone and the read answers that its id is invalid. A body that brought every byte its head
// announced ended cleanly: it needs no read.
async function endingFailure(rid: number): Promise<unknown> {
  try {
    await invoke('plugin:http|fetch_read_body', { rid });
    return undefined;
  } catch (cause) {
    const text = cause instanceof Error ? cause.message : String(cause);
    return text === `resource id ${rid} is invalid` ? undefined : cause;
  }
}

// WebKit holds body bytes the page has not read yet in a buffer it copies whole on every arrival,
// so a reader that falls behind a fast transfer costs time quadratic in its lag. The body is read
// from WebKit as it arrives, up to this much ahead of the reader.
const READ_AHEAD_BYTES = 16 * 1024 * 1024;

/** The length of a body as its head announces it, when its bytes arrive as they were sent. */
function announcedLength(headers: Headers): number | undefined {
  const encoding = headers.get('content-encoding');
  if (encoding !== null && encoding.trim().toLowerCase() !== 'identity') return undefined;
  const length = headers.get('content-length');
  return length !== null && /^\d+$/.test(length.trim()) ? Number(length) : undefined;
}

function urlBodyStream(
  rid: number,
  url: string,
  length: number | undefined,
  signal: AbortSignal | undefined,
): ReadableStream<Uint8Array> {
  let finished = false;
  let received = 0;
  const loading = new AbortController();
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    loading.abort();
    invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
  };
  const abort = abortLink(signal, cancelBody);
  const open = async () => {
    const response = await fetch(url, { signal: loading.signal });
    if (!response.ok || !response.body) throw new Error('The response body could not be opened');
    return response.body.getReader();
  };
  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        abort.attach(controller);
      },
      async pull(controller) {
        let next: ReadableStreamReadResult<Uint8Array>;
        try {
          reader ??= await open();
          next = await reader.read();
        } catch (error) {
          if (finished) return;
          const cause = await bodyFailure(rid, error);
          if (finished) return;
          abort.detach();
          cancelBody();
          controller.error(cause);
          return;
        }
        if (finished) return;
        if (next.done) {
          const failure = received === length ? undefined : await endingFailure(rid);
          if (finished) return;
          if (failure === undefined) {
            finished = true;
            abort.detach();
            controller.close();
          } else {
            abort.detach();
            cancelBody();
            controller.error(failure);
          }
        } else if (next.value.length > 0) {
          received += next.value.length;
          controller.enqueue(next.value);
        }
      },
      cancel() {
        abort.detach();
        cancelBody();
      },
    },
    new ByteLengthQueuingStrategy({ highWaterMark: READ_AHEAD_BYTES }),
  );
}

function responseBody(
  answer: HttpSendAnswer,
  headers: Headers,
  signal: AbortSignal | undefined,
): ReadableStream<Uint8Array> | null {
  if (STATUSES_WITHOUT_BODY.has(answer.status)) return null;
  if (typeof answer.body === 'string') return wholeBodyStream(answer.body);
  if (answer.rid === undefined) throw new Error('The HTTP extension answered a head without a body');
  return answer.bodyUrl
    ? urlBodyStream(answer.rid, answer.bodyUrl, announcedLength(headers), signal)
    : bodyStream(answer.rid, signal);
}

function wholeBodyStream(base64: string): ReadableStream<Uint8Array> {
  const bytes = decodeBase64(base64);
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (bytes.length > 0) controller.enqueue(bytes);
      controller.close();
    },
  });
}

async function readAll(body: ReadableStream<Uint8Array> | null): Promise<Uint8Array> {
  if (!body) return new Uint8Array();
  const parts: Uint8Array[] = [];
  let length = 0;
  const reader = body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    length += value.length;
  }
  const all = new Uint8Array(length);
  let offset = 0;
  for (const part of parts) {
    all.set(part, offset);
    offset += part.length;
  }
  return all;
}

// Keys of this page's requests: another page of this run (a reload) has another prefix.
const pageKeyPrefix = Array.from(crypto.getRandomValues(new Uint8Array(8)), (byte) =>
  byte.toString(16).padStart(2, '0'),
).join('');
let requestCount = 0;

function nextRequestKey(): string {
  requestCount += 1;
  return `${pageKeyPrefix}-${requestCount}`;
}

/** Sends a request through the shell's HTTP extension; rejects with the extension's error text. */
export async function shellFetch(url: string, init: ShellFetchInit = {}): Promise<ShellResponse> {
  const { signal } = init;
  if (signal?.aborted) throw cancelled();

  // Sent by the key it starts with: the bridge takes a page's messages in order, so the send
  // need not wait for the request's id.
  const key = nextRequestKey();
  const started = invoke('plugin:http|fetch', {
    clientConfig: {
      method: (init.method ?? 'GET').toUpperCase(),
      url,
      headers: requestHeaders(init),
      data: requestData(init.body),
      maxRedirections: init.maxRedirections,
      connectTimeout: init.connectTimeout,
      proxy: init.proxy,
      danger: undefined,
    },
    key,
  });
  const sending = invoke('plugin:http|fetch_send', { key, wholeBodyLimit: WHOLE_BODY_BYTES });
  // A refused start rejects the send too ("no request has the key …"); the start's error counts.
  sending.catch(() => undefined);
  const cancelRequest = () => {
    invoke('plugin:http|fetch_cancel', { key }).catch(() => undefined);
  };
  signal?.addEventListener('abort', cancelRequest, { once: true });
  let answer: HttpSendAnswer;
  try {
    await started;
    answer = await sending;
  } catch (error) {
    if (signal?.aborted) throw cancelled();
    throw error;
  } finally {
    signal?.removeEventListener('abort', cancelRequest);
  }
  const { rid } = answer;
  if (signal?.aborted) {
    if (rid !== undefined) invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
    throw cancelled();
  }

  const headers = new Headers(answer.headers);
  const body = responseBody(answer, headers, signal);
  const text = async () => new TextDecoder().decode(await readAll(body));
  return {
    status: answer.status,
    statusText: answer.statusText,
    url: answer.url,
    ok: answer.status >= 200 && answer.status < 300,
    headers,
    body,
    text,
    json: async () => JSON.parse(await text()) as unknown,
  };
}
