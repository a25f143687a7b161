import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shellFetch } from '../../src/lib/http';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { base64 } from '../support/fake-http-server';

async function chunksOf(body: ReadableStream<Uint8Array> | null): Promise<string[]> {
  const out: string[] = [];
  if (!body) return out;
  const decoder = new TextDecoder();
  for (const reader = body.getReader(); ; ) {
    const { done, value } = await reader.read();
    if (done) return out;
    out.push(decoder.decode(value));
  }
}

describe.each([
  ['chunk reads', false],
  ['the body URL', true],
])('shellFetch, body through %s', (_path, bodyUrls) => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.http.bodyUrls = bodyUrls;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => bridge.http.fetchBody(url, init));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    bridge.uninstall();
  });

  it('sends the request through the extension and streams the body chunk by chunk', async () => {
    bridge.http.route = () => ({
      status: 201,
      statusText: 'Created',
      headers: [['X-One', '1']],
      chunks: ['ab', 'cd'],
    });
    const response = await shellFetch('https://host.test/x', {
      method: 'post',
      headers: { 'X-Custom': 'yes' },
      body: 'hé',
      maxRedirections: 3,
      connectTimeout: 5000,
    });
    expect(response).toMatchObject({
      status: 201,
      statusText: 'Created',
      ok: true,
      url: 'https://host.test/x',
    });
    expect(response.headers.get('x-one')).toBe('1');
    expect(await chunksOf(response.body)).toEqual(['ab', 'cd']);
    // Through the body URL one read at the end tells how the body ended.
    expect(bridge.callsOf('plugin:http|fetch_read_body')).toHaveLength(bodyUrls ? 1 : 3);

    const [fetch] = bridge.callsOf('plugin:http|fetch');
    expect(fetch).toEqual({
      clientConfig: {
        method: 'POST',
        url: 'https://host.test/x',
        headers: [
          ['content-type', 'text/plain;charset=UTF-8'],
          ['x-custom', 'yes'],
        ],
        data: 'hé',
        maxRedirections: 3,
        connectTimeout: 5000,
        proxy: undefined,
        danger: undefined,
      },
      key: expect.any(String),
    });
    // The send names the request by the key it was started with.
    expect(bridge.callsOf('plugin:http|fetch_send')).toEqual([
      { key: fetch?.key, wholeBodyLimit: 65536 },
    ]);
  });

  it('posts the send beside the start, and a refused start fails with its own error', async () => {
    const start = bridge.commands.get('plugin:http|fetch')!;
    let release = () => {};
    bridge.commands.set('plugin:http|fetch', (args) => {
      const rid = start(args);
      return new Promise((resolve) => (release = () => resolve(rid)));
    });
    const pending = shellFetch('https://host.test/a');
    expect(bridge.calls.map((call) => call.cmd)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
    ]);
    release();
    expect((await pending).status).toBe(404);

    bridge.commands.set('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope: https://host.test/b';
    });
    await expect(shellFetch('https://host.test/b')).rejects.toBe(
      'url not allowed on the configured scope: https://host.test/b',
    );
  });

  it.each([
    ['a text as it is', '{"q":"hé"}', '{"q":"hé"}'],
    ['bytes as they are', new Uint8Array([0, 255, 7]), [0, 255, 7]],
    // JSON cannot carry a lone surrogate to the backend: it goes as the bytes UTF-8 makes of it.
    ['a text with a lone surrogate as its UTF-8 bytes', 'a\uD800b', [97, 0xef, 0xbf, 0xbd, 98]],
  ])('sends %s', async (_, body, sent) => {
    bridge.http.route = () => ({ status: 200, chunks: [] });
    await shellFetch('https://host.test/', { method: 'POST', body });
    const { data } = bridge.callsOf('plugin:http|fetch')[0]?.clientConfig as {
      data: string | Uint8Array;
    };
    expect(typeof data === 'string' ? data : Array.from(data)).toEqual(sent);
  });

  it.each([101, 103, 204, 205, 304])('gives status %i no body', async (status) => {
    bridge.http.route = () => ({ status, chunks: ['ignored'] });
    const response = await shellFetch('https://host.test/', { body: '' });
    expect(response.body).toBeNull();
    expect(await response.text()).toBe('');
    expect(bridge.callsOf('plugin:http|fetch')[0]?.clientConfig).toMatchObject({
      data: null,
      method: 'GET',
    });
  });

  it('fails a cancelled request with "Request cancelled" at every stage', async () => {
    const before = new AbortController();
    before.abort();
    await expect(shellFetch('https://host.test/', { signal: before.signal })).rejects.toThrow(
      'Request cancelled',
    );
    expect(bridge.calls).toEqual([]);

    bridge.http.route = () => ({ neverAnswer: true });
    const sending = new AbortController();
    const pending = shellFetch('https://host.test/', { signal: sending.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    sending.abort();
    await expect(pending).rejects.toThrow('Request cancelled');
    expect(bridge.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);

    bridge.http.route = () => ({ chunks: ['a'], stallAfterChunks: true });
    const reading = new AbortController();
    const response = await shellFetch('https://host.test/', { signal: reading.signal });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('a');
    const next = reader.read();
    reading.abort();
    await expect(next).rejects.toThrow('Request cancelled');
    expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('fails the stream with the read failure and releases the body', async () => {
    bridge.http.route = () => ({ chunks: ['a'], failAfterChunks: 'connection reset' });
    const response = await shellFetch('https://host.test/');
    await expect(response.text()).rejects.toBe('connection reset');
    expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('releases the body when the reader cancels it', async () => {
    bridge.http.route = () => ({ chunks: ['a', 'b'] });
    const response = await shellFetch('https://host.test/');
    await response.body!.cancel();
    expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('passes the extension error text on unchanged', async () => {
    bridge.http.route = () => ({ sendError: 'url not allowed on the configured scope' });
    await expect(shellFetch('https://host.test/')).rejects.toBe(
      'url not allowed on the configured scope',
    );
  });
});

describe('shellFetch, body through the body URL', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.http.bodyUrls = true;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    bridge.uninstall();
  });

  it('takes the bytes from the webview as they arrive, ahead of the reader', async () => {
    bridge.http.route = () => ({ status: 200, chunks: [] });
    const arrived = ['a', 'b', 'c'].map((text) => new TextEncoder().encode(text));
    let taken = 0;
    vi.stubGlobal('fetch', async () => {
      const body = new ReadableStream<Uint8Array>(
        {
          pull(controller) {
            const next = arrived.shift();
            if (!next) return controller.close();
            taken += 1;
            controller.enqueue(next);
          },
        },
        { highWaterMark: 0 },
      );
      return new Response(body);
    });
    const response = await shellFetch('https://host.test/');
    await vi.waitFor(() => expect(taken).toBe(3));
    expect(await chunksOf(response.body)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    { headers: [['Content-Length', '4']], reads: 0 },
    { headers: [['Content-Length', '9']], reads: 1 },
    { headers: [['Content-Length', 'four']], reads: 1 },
    { headers: [['Content-Length', '4'], ['Content-Encoding', 'gzip']], reads: 1 },
    { headers: [], reads: 1 },
  ] as { headers: [string, string][]; reads: number }[])(
    'asks how a body ended unless every byte its head announced arrived: $headers',
    async ({ headers, reads }) => {
      bridge.http.route = () => ({ headers, chunks: ['ab', 'cd'] });
      vi.stubGlobal('fetch', (url: string, init?: RequestInit) => bridge.http.fetchBody(url, init));
      const response = await shellFetch('https://host.test/');
      expect(await response.text()).toBe('abcd');
      expect(bridge.callsOf('plugin:http|fetch_read_body')).toHaveLength(reads);
    },
  );

  it('still fails a body cut off before the length its head announced', async () => {
    bridge.http.route = () => ({
      headers: [['Content-Length', '4']],
      chunks: ['ab'],
      failAfterChunks: 'connection reset',
    });
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => bridge.http.fetchBody(url, init));
    const response = await shellFetch('https://host.test/');
    await expect(response.text()).rejects.toBe('connection reset');
  });
});

describe('shellFetch, body through chunk reads', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('takes the bytes before an end flag as the last chunk', async () => {
    bridge.http.route = () => ({ chunks: [] });
    const original = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) =>
      cmd === 'plugin:http|fetch_read_body' ? base64([120, 121, 1]) : original(cmd, args);
    const response = await shellFetch('https://host.test/');
    expect(await response.text()).toBe('xy');
  });

  it('fails the stream when a chunk is not base64 text', async () => {
    bridge.http.route = () => ({ chunks: [] });
    const original = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) =>
      cmd === 'plugin:http|fetch_read_body' ? [1] : original(cmd, args);
    const response = await shellFetch('https://host.test/');
    await expect(response.text()).rejects.toThrow(
      'The HTTP extension answered a body chunk that is not base64 text',
    );
    expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });
});

describe('shellFetch, a whole body in the head', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.http.bodyUrls = true;
    vi.stubGlobal('fetch', () => {
      throw new Error('the body URL was opened');
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    bridge.uninstall();
  });

  it('takes a body that came whole with its head from the answer, asking nothing more', async () => {
    const original = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) => {
      if (cmd !== 'plugin:http|fetch_send') return original(cmd, args);
      expect(args).toMatchObject({ wholeBodyLimit: 65536 });
      const body = btoa('h\xc3\xa9llo'); // the UTF-8 bytes of "héllo"
      return { status: 200, statusText: 'OK', url: 'https://host.test/', headers: [], body };
    };
    const response = await shellFetch('https://host.test/');
    expect(await response.text()).toBe('héllo');
    expect(bridge.callsOf('plugin:http|fetch_read_body')).toHaveLength(0);
  });
});
