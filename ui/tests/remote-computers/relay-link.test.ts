import { describe, expect, it } from 'vitest';
import { MAX_ANSWER_BYTES, type ServiceFetch, answerLimitedFetch } from '../../src/account/service-client';
import { pairOverRelay, relaySocketUrl } from '../../src/remote-computers/relay-link';

interface Seen {
  url: string;
  method: string | undefined;
  headers: Record<string, string>;
  body: unknown;
}

/** A relay service that answers every request with one status and body. */
function answering(status: number, body: string | Error) {
  const seen: Seen[] = [];
  const fetch: ServiceFetch = async (url, init) => {
    seen.push({
      url,
      method: init.method,
      headers: init.headers as Record<string, string>,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    });
    if (body instanceof Error) throw body;
    return { status, ok: status >= 200 && status < 300, text: async () => body };
  };
  return { fetch, seen };
}

const pairRequest = { code: '482913', mobileName: 'Vesk Tarn on Linux', installId: 'i'.repeat(21), mobileEncryptionPublicKey: 'pk' };
const paired = { token: 'link-1', mobileDevice: { id: 'm1' }, desktop: { deviceId: 'd1', name: 'Studio' } };

describe('linking through the relay', () => {
  it('posts the code as a desktop client and reads the link', async () => {
    const relay = answering(200, JSON.stringify(paired));
    await expect(pairOverRelay(relay.fetch, 'https://relay.test/base', pairRequest)).resolves.toEqual({
      token: 'link-1',
      clientDeviceId: 'm1',
      hostDeviceId: 'd1',
      hostName: 'Studio',
    });
    expect(relay.seen).toEqual([
      {
        url: 'https://relay.test/base/api/remote/pair',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: { ...pairRequest, clientKind: 'desktop' },
      },
    ]);
  });

  it.each([
    ['a refusal with an error', 400, JSON.stringify({ error: 'That pairing code expired.' }), 'That pairing code expired.'],
    ['a refusal without one', 403, JSON.stringify({ message: 'no' }), 'Linking failed. Check the code and try again.'],
    ['a refusal that is not JSON', 502, '<html>Bad gateway</html>', 'Linking failed. Check the code and try again.'],
    ['an answer without a token', 200, JSON.stringify({ ...paired, token: '' }), 'Linking failed. Check the code and try again.'],
    ['an answer without the desktop', 200, JSON.stringify({ token: 't', mobileDevice: { id: 'm1' } }), 'Linking failed. Check the code and try again.'],
    ['no answer at all', 0, new Error('Connection refused'), 'Linking failed. Check the code and try again.'],
  ])('fails on %s', async (_name, status, body, message) => {
    const relay = answering(status, body);
    await expect(pairOverRelay(relay.fetch, 'https://relay.test', pairRequest)).rejects.toThrow(message);
  });
});

describe('the relay websocket address', () => {
  it.each([
    ['https://relay.test/socket', 'wss://relay.test/socket?token=s%2B1'],
    ['http://127.0.0.1:4100/socket?region=eu', 'ws://127.0.0.1:4100/socket?region=eu&token=s%2B1'],
    ['wss://relay.test/socket?token=stale', 'wss://relay.test/socket?token=s%2B1'],
  ])('turns %s into %s with the link token as bearer', async (websocketUrl, expected) => {
    const relay = answering(200, JSON.stringify({ websocketUrl, token: 's+1' }));
    await expect(relaySocketUrl(relay.fetch, 'https://relay.test/', 'link-1')).resolves.toBe(expected);
    expect(relay.seen).toEqual([
      { url: 'https://relay.test/api/remote/mobile/token', method: 'POST', headers: { Authorization: 'Bearer link-1' }, body: null },
    ]);
  });

  it.each([
    ['a refusal with an error', 401, JSON.stringify({ error: 'This link was revoked.' }), 'This link was revoked.'],
    ['a refusal without one', 401, '', "This computer's link has expired. Link it again."],
    ['an answer without a token', 200, JSON.stringify({ websocketUrl: 'https://relay.test/s' }), "This computer's link has expired. Link it again."],
    ['an address that is not one', 200, JSON.stringify({ websocketUrl: 'nope', token: 't' }), "This computer's link has expired. Link it again."],
    ['an address of another kind', 200, JSON.stringify({ websocketUrl: 'ftp://relay.test', token: 't' }), "This computer's link has expired. Link it again."],
    ['no answer at all', 0, new Error('offline'), "This computer's link has expired. Link it again."],
  ])('fails on %s', async (_name, status, body, message) => {
    const relay = answering(status, body);
    await expect(relaySocketUrl(relay.fetch, 'https://relay.test', 'link-1')).rejects.toThrow(message);
  });

  it('reads no further into an endless answer than the size limit and refuses it', async () => {
    let sent = 0;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        sent += 64 * 1024;
        controller.enqueue(new Uint8Array(64 * 1024).fill(0x20));
      },
    });
    const fetch = answerLimitedFetch(async () => ({ status: 200, ok: true, body: endless }));
    await expect(pairOverRelay(fetch, 'https://relay.test', pairRequest)).rejects.toThrow(
      'Linking failed. Check the code and try again.',
    );
    expect(sent).toBeLessThan(MAX_ANSWER_BYTES + 1024 * 1024);
  });
});

