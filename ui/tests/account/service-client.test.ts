// @vitest-environment node
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import type { ShellFetchInit } from '../../src/lib/http';
import {
  ANSWER_TOO_LARGE,
  CloudServiceError,
  MAX_ANSWER_BYTES,
  answerLimitedFetch,
  createServiceClient,
  isSessionExpired,
} from '../../src/account/service-client';

function answering(status: number, body: string) {
  const seen: { url: string; init: ShellFetchInit }[] = [];
  const client = createServiceClient({
    baseUrl: 'http://127.0.0.1:9/base',
    appVersion: '0.12.1',
    sessionToken: () => 'token-1',
    fetch: async (url, init) => {
      seen.push({ url, init });
      return { status, ok: status >= 200 && status < 300, text: async () => body };
    },
  });
  return { client, seen };
}

async function failureOf(promise: Promise<unknown>): Promise<CloudServiceError> {
  const error = await promise.then(
    () => null,
    (caught: unknown) => caught,
  );
  expect(error).toBeInstanceOf(CloudServiceError);
  return error as CloudServiceError;
}

// The platform's fetch on a loopback server speaking HTTP.
const platformFetch = (url: string, init: ShellFetchInit) =>
  fetch(url, { method: init.method, headers: init.headers as HeadersInit, body: (init.body ?? null) as BodyInit | null, signal: init.signal });

let server: Server | null = null;
afterEach(() => {
  server?.close();
  server?.closeAllConnections();
  server = null;
});

/** A loopback service answering `[ … ]` of `size` bytes in 64 KiB writes; `sentOut` is how many went out. */
async function serviceAnswering(status: number, size: number) {
  let finished: (sent: number) => void = () => undefined;
  const sentOut = new Promise<number>((resolve) => (finished = resolve));
  server = createServer((_request, response) => {
    response.writeHead(status, { 'content-type': 'application/json' });
    let sent = 0;
    const write = () => {
      while (sent < size) {
        const part = Buffer.alloc(Math.min(64 * 1024, size - sent), ' ');
        if (sent === 0) part[0] = 0x5b;
        if (sent + part.length === size) part[part.length - 1] = 0x5d;
        sent += part.length;
        if (!response.write(part)) return void response.once('drain', write);
      }
      response.end(() => finished(sent));
    };
    response.on('close', () => finished(sent));
    write();
  });
  await new Promise<void>((resolve) => server?.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const client = createServiceClient({
    baseUrl: `http://127.0.0.1:${port}/`,
    appVersion: '0.12.1',
    sessionToken: () => null,
    fetch: answerLimitedFetch(platformFetch),
  });
  return { client, sentOut };
}

describe('cloud service client', () => {
  it('takes an answer up to the limit and refuses a longer one without reading it whole', async () => {
    const fitting = await serviceAnswering(200, MAX_ANSWER_BYTES);
    await expect(fitting.client.request('GET', 'api/app/session')).resolves.toEqual([]);
    server?.close();

    const oversized = await serviceAnswering(200, 64 * MAX_ANSWER_BYTES);
    const error = await failureOf(oversized.client.request('GET', 'api/app/session'));
    expect(error.message).toBe('The cloud service sent an answer larger than 8 MB. Nothing was changed.');
    expect(error.message).toBe(ANSWER_TOO_LARGE);
    expect(error.status).toBe(200);
    expect(await oversized.sentOut).toBeLessThan(8 * MAX_ANSWER_BYTES);

    // A refusal that long says no more than its status.
    const refused = await serviceAnswering(500, 2 * MAX_ANSWER_BYTES);
    const refusal = await failureOf(refused.client.request('GET', 'api/app/session'));
    expect(refusal).toMatchObject({ message: 'Request failed with status 500', status: 500 });
  });

  it('gives up on a service that never answers, or never finishes its answer', async () => {
    const stalled = (init: ShellFetchInit) =>
      new Promise<never>((_, reject) => init.signal?.addEventListener('abort', () => reject(new Error('Request cancelled'))));
    const mute = createServiceClient({
      baseUrl: 'http://127.0.0.1:9/',
      appVersion: '0.12.1',
      sessionToken: () => null,
      timeoutMs: 2000,
      fetch: async (_url, init) => stalled(init),
    });
    const slowBody = createServiceClient({
      baseUrl: 'http://127.0.0.1:9/',
      appVersion: '0.12.1',
      sessionToken: () => null,
      timeoutMs: 2000,
      fetch: async (_url, init) => ({ status: 200, ok: true, text: () => stalled(init) }),
    });
    const errors = await Promise.all([mute, slowBody].map((client) => failureOf(client.request('GET', 'api/app/sync/pull?afterCursor=0&limit=100'))));
    for (const error of errors) {
      expect(error.message).toBe('The cloud service did not answer within 2 seconds.');
      expect(error.status).toBeNull();
    }
  });

  it('sends the version headers, the session token and a JSON body below the base', async () => {
    const { client, seen } = answering(200, '{"ok":true}');
    await expect(client.request('POST', 'api/app/auth/magic-link', { email: 'a@b.c' })).resolves.toEqual({ ok: true });
    const [first] = seen;
    expect(first?.url).toBe('http://127.0.0.1:9/base/api/app/auth/magic-link');
    expect(first?.init.headers).toEqual({
      'x-vesk-tarn-sync-schema-version': '1',
      'x-vesk-tarn-app-version': '0.12.1',
      'x-vesk-tarn-db-migration-version': '75',
      'Content-Type': 'application/json',
      Authorization: 'Bearer token-1',
    });
    expect(first?.init.body).toBe('{"email":"a@b.c"}');
  });

  it.each([
    { status: 401, body: '{"error":"Unauthorized"}', message: 'Unauthorized', expired: true },
    { status: 403, body: '{"error":"The app session is invalid or expired"}', message: 'The app session is invalid or expired', expired: true },
    { status: 502, body: '  Bad gateway \n', message: 'Bad gateway', expired: false },
    { status: 500, body: '', message: 'Request failed with status 500', expired: false },
  ])('maps a $status answer to its message', async ({ status, body, message, expired }) => {
    const error = await failureOf(answering(status, body).client.request('GET', 'api/app/session'));
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(isSessionExpired(error)).toBe(expired);
  });

  it('refuses an answer that is not JSON', async () => {
    const error = await failureOf(answering(200, '<html>').client.request('GET', 'api/app/session'));
    expect(error.message).toBe('The cloud service answered with something that is not JSON.');
  });

  it('carries no status when the service cannot be reached', async () => {
    const client = createServiceClient({
      baseUrl: 'http://127.0.0.1:9',
      appVersion: '1',
      sessionToken: () => null,
      fetch: async () => {
        throw new Error('error sending request');
      },
    });
    const error = await failureOf(client.request('GET', 'api/app/session'));
    expect(error).toMatchObject({ message: 'error sending request', status: null });
    expect(isSessionExpired(error)).toBe(false);
  });
});
