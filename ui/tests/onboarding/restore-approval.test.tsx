// Onboarding's restore path on a device that waits for approval: the approval given on another
// device reaches this one by itself, without "Check Again".
import { act, StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeDeviceKeyPair, wrapForDevice, type DeviceEnvelope } from '../../src/account/envelopes';
import { makeRootKey, rootKeyFingerprint } from '../../src/account/root-key';
import { prepareLikeBackend } from '../support/app-db';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import type { FakeHttpRequest } from '../support/fake-http-server';

let backend: FakeBridge;
let screen: TestScreen;

beforeAll(async () => {
  await import('../../src/app/App');
}, 60_000);

beforeEach(() => {
  backend = installFakeBridge();
  prepareLikeBackend(backend);
  screen = new TestScreen();
  for (const level of ['info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation(() => undefined);
  }
});

afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settleUntil(what: string, done: () => boolean): Promise<void> {
  for (let round = 0; round < 400 && !done(); round += 1) await screen.settle();
  if (!done()) throw new Error(`Still waiting for ${what}; the screen shows ${screen.text}`);
}

const stepShown = (step: string) => Boolean(screen.container.querySelector(`[data-step="${step}"]`));

function json(body: unknown) {
  return { status: 200, chunks: [JSON.stringify(body)] };
}

describe("onboarding's restore path", { timeout: 30_000 }, () => {
  it('moves on by itself once another device approves this one', async () => {
    const device = makeDeviceKeyPair();
    const rootKey = makeRootKey();
    const fingerprint = await rootKeyFingerprint(rootKey);
    let approvedEnvelope: DeviceEnvelope | null = null;
    backend.commands.set('interface_test_overrides', () => ({ cloudService: 'http://cloud.test' }));
    let stored: unknown = {
      sessionToken: 'token-1',
      userId: 'user-1',
      userEmail: 'ada@example.test',
      deviceId: 'device-2',
      devicePublicKey: device.publicKey,
      devicePrivateKey: device.privateKey,
    };
    backend.commands.set('sync_load_auth_state', () => stored);
    backend.commands.set('sync_save_auth_state', (args) => {
      stored = args.state;
      return null;
    });
    const status = () => (approvedEnvelope ? 'approved' : 'pending');
    const routes: Record<string, () => unknown> = {
      'GET /api/app/session': () => ({
        user: { id: 'user-1', email: 'ada@example.test', name: null },
        device: { id: 'device-2', status: status() },
        syncAccount: { bootstrapped: true, rootKeyFingerprint: fingerprint, hasRecoveryEnvelope: true, hasRootKeyProof: true },
        features: { dataSync: true },
      }),
      'GET /api/app/keys/materials': () => ({
        deviceEnvelope: approvedEnvelope,
        recoveryEnvelope: null,
        rootKeyFingerprint: fingerprint,
      }),
      'GET /api/app/devices': () => ({
        devices: [{ id: 'device-2', status: status(), publicKey: device.publicKey, name: 'Vesk Tarn on Linux' }],
        currentDeviceId: 'device-2',
      }),
      'GET /api/app/ai/promos': () => ({ campaigns: [] }),
    };
    const sessionChecks = () =>
      backend.http.requests.filter((request) => new URL(request.url).pathname === '/api/app/session').length;
    backend.http.route = (request: FakeHttpRequest) => {
      const route = routes[`${request.method} ${new URL(request.url).pathname}`];
      return route ? json(route()) : { status: 404, chunks: ['not found'] };
    };

    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    vi.resetModules();
    const { App } = await import('../../src/app/App');
    screen.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await settleUntil('the welcome step', () => stepShown('welcome'));
    screen.click('Restore with Data Sync');
    await settleUntil('the unlock card', () => screen.text.includes('This device needs to be unlocked'));
    const checksWhileWaiting = sessionChecks();

    approvedEnvelope = await wrapForDevice(rootKey, device.publicKey);
    await act(async () => {
      vi.advanceTimersByTime(15_000);
    });
    await settleUntil('the direction step', () => stepShown('direction'));

    expect(sessionChecks()).toBe(checksWhileWaiting + 1);
    expect(screen.text).toContain('How would you like to sync?');
    expect(stored).toMatchObject({ rootKey, rootKeyFingerprint: fingerprint });
  });
});
