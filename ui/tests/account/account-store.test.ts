// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AccountEnvironment } from '../../src/account/account-environment';
import {
  createCloudAccountStore,
  RECOVERY_KEY_MISMATCH_TEXT,
  SESSION_EXPIRED_TEXT,
} from '../../src/account/account-store';
import type { SyncAuthState } from '../../src/account/auth-state';
import {
  makeDeviceKeyPair,
  unwrapDeviceEnvelope,
  wrapWithRecoveryKey,
  type DeviceEnvelope,
} from '../../src/account/envelopes';
import { makeRecoveryKey, makeRootKey, rootKeyFingerprint } from '../../src/account/root-key';
import { ANSWER_TOO_LARGE, MAX_ANSWER_BYTES, answerLimitedFetch } from '../../src/account/service-client';

type Route = (body: unknown) => { status: number; body?: unknown };

// The account's surroundings with `stored` signed in: saves are kept, requests go to `fetch`.
function environmentWith(stored: SyncAuthState, fetch: AccountEnvironment['fetch']) {
  const saves: SyncAuthState[] = [];
  const environment: AccountEnvironment = {
    auth: { load: async () => stored, save: async (state) => void saves.push(state), clear: async () => undefined },
    baseUrl: () => 'http://127.0.0.1:9',
    appVersion: async () => '0.12.1',
    applicationId: async () => 'app.vesktarn',
    platform: () => 'Linux x86_64',
    installId: async () => 'install-1',
    openInBrowser: async () => undefined,
    fetch,
  };
  return { environment, saves };
}

// A scripted service: each "METHOD path" answers as its route says; others are a test failure.
function setUp(stored: SyncAuthState, routes: Record<string, Route>) {
  const asked: string[] = [];
  const { environment, saves } = environmentWith(stored, async (url, init) => {
    const key = `${init.method} ${new URL(url).pathname.slice(1)}`;
    asked.push(key);
    const route = routes[key];
    if (!route) throw new Error(`unexpected request ${key}`);
    const answer = route(typeof init.body === 'string' ? JSON.parse(init.body) : null);
    const text = answer.body === undefined ? '' : JSON.stringify(answer.body);
    return { status: answer.status, ok: answer.status < 300, text: async () => text };
  });
  return { store: createCloudAccountStore(environment), saves, asked };
}

const device = makeDeviceKeyPair();
const signedIn: SyncAuthState = {
  sessionToken: 'token-1',
  userId: 'user-1',
  userEmail: 'ada@example.test',
  deviceId: 'device-1',
  devicePublicKey: device.publicKey,
  devicePrivateKey: device.privateKey,
};

function sessionAnswer(status: 'pending' | 'approved', syncAccount: Record<string, unknown>) {
  return {
    status: 200,
    body: {
      user: { id: 'user-1', email: 'ada@example.test', name: null },
      device: { id: 'device-1', status },
      syncAccount,
      features: { dataSync: true },
    },
  };
}

/** A body of `size` spaces, made only as it is read. */
function spaces(size: number): ReadableStream<Uint8Array> {
  let left = size;
  return new ReadableStream({
    pull(controller) {
      const chunk = new Uint8Array(Math.min(left, 64 * 1024)).fill(0x20);
      left -= chunk.length;
      controller.enqueue(chunk);
      if (left === 0) controller.close();
    },
  });
}

describe('cloud account store', () => {
  it('applies nothing of a session answer past the size limit', async () => {
    const rootKey = makeRootKey();
    const stored = { ...signedIn, rootKey, recoveryKey: 'VTR-x', rootKeyFingerprint: await rootKeyFingerprint(rootKey) };
    const { environment, saves } = environmentWith(
      stored,
      answerLimitedFetch(async () => ({ status: 200, ok: true, body: spaces(2 * MAX_ANSWER_BYTES) })),
    );
    const store = createCloudAccountStore(environment);

    await store.getState().load();

    expect(store.getState().authError).toBe(ANSWER_TOO_LARGE);
    expect(store.getState().authState).toEqual(stored);
    expect(store.getState().user).toBeNull();
    expect(saves).toEqual([]);
  });

  it('drops the session and the keys when the service answers 401', async () => {
    const rootKey = makeRootKey();
    const { store, saves } = setUp(
      { ...signedIn, rootKey, recoveryKey: 'VTR-x', rootKeyFingerprint: await rootKeyFingerprint(rootKey) },
      { 'GET api/app/session': () => ({ status: 401, body: { error: 'Unauthorized' } }) },
    );
    await store.getState().load();

    expect(store.getState().authError).toBe('Your Cloud Sync session expired. Sign in again to continue syncing.');
    expect(SESSION_EXPIRED_TEXT).toBe(store.getState().authError);
    expect(store.getState().user).toBeNull();
    expect(saves.at(-1)).toMatchObject({
      sessionToken: null,
      userId: null,
      deviceId: null,
      rootKey: null,
      recoveryKey: null,
      rootKeyFingerprint: null,
    });
  });

  it('leaves the login state as it was after a wrong recovery key', async () => {
    const rootKey = makeRootKey();
    const fingerprint = await rootKeyFingerprint(rootKey);
    const recoveryEnvelope = await wrapWithRecoveryKey(rootKey, makeRecoveryKey('app.vesktarn'));
    const account = { bootstrapped: true, rootKeyFingerprint: fingerprint, hasRecoveryEnvelope: true, hasRootKeyProof: true };
    const { store, saves, asked } = setUp(signedIn, {
      'GET api/app/session': () => sessionAnswer('pending', account),
      'GET api/app/keys/materials': () => ({
        status: 200,
        body: { deviceEnvelope: null, recoveryEnvelope, rootKeyFingerprint: fingerprint },
      }),
      'GET api/app/devices': () => ({ status: 200, body: { devices: [], currentDeviceId: 'device-1' } }),
    });
    await store.getState().load();
    const savedBefore = saves.length;

    await store.getState().recoverDevice('VTR-not-the-key');

    expect(store.getState().authError).toBe(
      "That recovery key didn't match. Double-check for typos, extra spaces, or missing characters.",
    );
    expect(RECOVERY_KEY_MISMATCH_TEXT).toBe(store.getState().authError);
    expect(saves).toHaveLength(savedBefore);
    expect(store.getState().authState).toEqual(signedIn);
    expect(asked).not.toContain('POST api/app/devices/self/recover');
  });

  it("drops another user's keys when a different user signs in here", async () => {
    const { store, saves } = setUp(
      { ...signedIn, userId: 'someone-else', rootKey: makeRootKey(), recoveryKey: 'VTR-old', rootKeyFingerprint: 'old' },
      {
        'POST api/app/exchange': (body) => {
          expect(body).toMatchObject({ code: 'abc', installId: 'install-1', devicePublicKey: device.publicKey });
          return {
            status: 200,
            body: { token: 'token-2', ...sessionAnswer('pending', { bootstrapped: true, rootKeyFingerprint: null }).body },
          };
        },
        'GET api/app/session': () => sessionAnswer('pending', { bootstrapped: true, rootKeyFingerprint: null }),
        'GET api/app/keys/materials': () => ({ status: 200, body: { deviceEnvelope: null, recoveryEnvelope: null } }),
        'GET api/app/devices': () => ({ status: 200, body: { devices: [], currentDeviceId: 'device-1' } }),
      },
    );
    await store.getState().load();
    await store.getState().handleDeepLink('vesktarn://auth/callback?code=abc');

    const firstSave = saves[0];
    expect(firstSave).toMatchObject({ sessionToken: 'token-2', userId: 'user-1', rootKey: null, recoveryKey: null });
    expect(store.getState().authError).toBeNull();
  });

  it('ends the sign-in with the error a callback link carries, once per link', async () => {
    const { store, asked } = setUp({}, {});
    await store.getState().handleDeepLink('vesktarn://auth/callback?error=Access%20denied');
    expect(store.getState().authError).toBe('Access denied');
    await store.getState().handleDeepLink('vesktarn://extensions/catalog/abc');
    expect(asked).toEqual([]);
  });

  it('approves a waiting device with an envelope only that device opens', async () => {
    const rootKey = makeRootKey();
    const fingerprint = await rootKeyFingerprint(rootKey);
    const waiting = makeDeviceKeyPair();
    const approvals: { rootKeyFingerprint: string; deviceEnvelope: DeviceEnvelope }[] = [];
    const account = { bootstrapped: true, rootKeyFingerprint: fingerprint, hasRecoveryEnvelope: true, hasRootKeyProof: true };
    const { store } = setUp(
      { ...signedIn, rootKey, rootKeyFingerprint: fingerprint },
      {
        'GET api/app/session': () => sessionAnswer('approved', account),
        'GET api/app/devices': () => ({
          status: 200,
          body: {
            devices: [
              { id: 'device-1', status: 'approved', publicKey: device.publicKey },
              { id: 'device-2', status: 'pending', publicKey: waiting.publicKey },
            ],
            currentDeviceId: 'device-1',
          },
        }),
        'POST api/app/devices/device-2/approve': (body) => {
          approvals.push(body as (typeof approvals)[number]);
          return { status: 200 };
        },
      },
    );
    await store.getState().load();
    await store.getState().approveDevice('device-2');

    expect(store.getState().authError).toBeNull();
    expect(approvals).toHaveLength(1);
    const [approval] = approvals;
    expect(approval?.rootKeyFingerprint).toBe(fingerprint);
    await expect(unwrapDeviceEnvelope(approval!.deviceEnvelope, waiting.privateKey, fingerprint)).resolves.toBe(rootKey);
    await expect(unwrapDeviceEnvelope(approval!.deviceEnvelope, device.privateKey, fingerprint)).rejects.toThrow();

    await store.getState().approveDevice('device-9');
    expect(store.getState().authError).toBe('The requested device could not be found.');
  });

  it('lets only an approved device revoke or remove others', async () => {
    const { store, asked } = setUp(signedIn, {
      'GET api/app/session': () => sessionAnswer('pending', { bootstrapped: true, rootKeyFingerprint: null }),
      'GET api/app/keys/materials': () => ({ status: 200, body: { deviceEnvelope: null, recoveryEnvelope: null } }),
      'GET api/app/devices': () => ({ status: 200, body: { devices: [], currentDeviceId: 'device-1' } }),
    });
    await store.getState().load();
    await store.getState().revokeDevice('device-2');
    expect(store.getState().authError).toBe('Only an approved device can revoke other devices.');
    await store.getState().removeDevice('device-2');
    expect(store.getState().authError).toBe('Only an approved device can remove device registrations.');
    expect(asked.filter((each) => each.includes('device-2'))).toEqual([]);
  });
});
