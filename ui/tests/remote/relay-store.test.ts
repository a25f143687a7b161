// @vitest-environment node
// The relay store over a scripted cloud service and a recording stand-in for the relay commands.
import { describe, expect, it } from 'vitest';
import type { SyncAuthState } from '../../src/account/auth-state';
import type { CloudFeatures, DeviceStatus } from '../../src/account/account-types';
import type { RemoteEnvelope, RemoteMobileDevice, RelayEvent } from '../../src/remote-envelopes/relay-commands';
import { createRelayStore, LEGACY_KEYPAIR_KEY, type RelayEnvironment } from '../../src/remote/relay-store';
import type { RemoteClient } from '../../src/remote/visibility';

const features = (patch: Partial<CloudFeatures> = {}): CloudFeatures => ({
  dataSync: true,
  mobile: true,
  relay: true,
  direct: false,
  extensionAuthoring: false,
  ...patch,
});
const desktopRecord = (enabled: boolean) => ({ deviceId: 'desk-1', name: 'Desk', online: true, enabled });
const phone = (id: string, status: string, clientKind: 'mobile' | 'desktop' = 'mobile'): RemoteMobileDevice => ({
  id,
  name: id,
  status,
  clientKind,
  encryptionPublicKey: 'k',
  createdAt: '2026-01-01T00:00:00.000Z',
});

type Route = (body: unknown) => unknown;

function setUp(options: {
  routes: Record<string, Route>;
  cloudFeatures?: CloudFeatures | null;
  configured?: boolean;
  /** The cloud's approval of this desktop (approved by default). */
  deviceStatus?: DeviceStatus;
  signedOut?: boolean;
  legacy?: string;
  failing?: Set<string>;
}) {
  let auth: SyncAuthState | null = options.signedOut ? null : { sessionToken: 'tok', userId: 'u1', deviceId: 'desk-1' };
  const commands: { command: string; args: unknown }[] = [];
  const handled: { envelope: RemoteEnvelope; client: RemoteClient }[] = [];
  const answers: unknown[][] = [];
  let relayListener: ((event: RelayEvent) => void) | null = null;
  const storage = new Map<string, string>(options.legacy ? [[LEGACY_KEYPAIR_KEY, options.legacy]] : []);
  let failHandler: Error | null = null;
  const environment: RelayEnvironment = {
    account: () => ({
      configured: options.configured ?? true,
      authState: auth,
      cloudFeatures: options.cloudFeatures === undefined ? features() : options.cloudFeatures,
      device: { id: 'desk-1', status: options.deviceStatus ?? 'approved' },
      async serviceRequest<T>(method: string, path: string, body?: unknown): Promise<T> {
        const route = options.routes[`${method} ${path}`];
        if (!route) throw new Error(`unexpected request ${method} ${path}`);
        return route(body) as T;
      },
      async patchAuthState(patch) {
        auth = { ...auth, ...patch };
        return auth;
      },
    }),
    serverUrl: () => 'http://127.0.0.1:9',
    appVersion: async () => '0.12.1',
    syncHeaders: (version) => ({ 'x-vesk-tarn-app-version': version }),
    deviceName: () => 'Vesk Tarn on Linux',
    invoke: (async (command: string, args?: unknown) => {
      commands.push({ command, args });
      if (options.failing?.has(command)) throw new Error(`${command} failed`);
      return command === 'remote_relay_connect' ? { status: 'connecting', error: null } : null;
    }) as RelayEnvironment['invoke'],
    listen: (async (_event: string, handler: (payload: RelayEvent) => void) => {
      relayListener = handler;
      return () => undefined;
    }) as RelayEnvironment['listen'],
    legacyStorage: {
      getItem: (key) => storage.get(key) ?? null,
      removeItem: (key) => void storage.delete(key),
    },
    async handleRequest(envelope, client) {
      handled.push({ envelope, client });
      if (failHandler) throw failHandler;
    },
    answer: (...args) => answers.push(args),
    forgetConnection: () => commands.push({ command: 'forget', args: null }),
    forgetDevice: (deviceId) => commands.push({ command: 'forget-device', args: deviceId }),
  };
  const store = createRelayStore(environment);
  const deliver = (message: RemoteEnvelope) => relayListener!({ event: 'message', message });
  return {
    store,
    commands,
    handled,
    answers,
    storage,
    auth: () => auth,
    deliver,
    status: (status: string, error: string | null = null) => relayListener!({ event: 'status', status, error }),
    failNextRequest: (error: Error) => (failHandler = error),
  };
}

const envelope = (deviceId: string, type = 'agent.list'): RemoteEnvelope => ({
  v: 1,
  id: `e-${deviceId}`,
  type,
  ts: 1,
  source: { role: 'mobile', deviceId },
  payload: {},
});

describe('the relay store', () => {
  it('connects an enabled desktop with its phones and a relay identity moved from the old place', async () => {
    const legacy = JSON.stringify({ publicKey: 'pub-old', privateKey: 'priv-old' });
    const { store, commands, auth, storage } = setUp({
      legacy,
      routes: {
        'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(true), mobileDevices: [phone('m1', 'active')] }),
      },
    });
    await store.getState().load();
    const connect = commands.find((call) => call.command === 'remote_relay_connect');
    expect(connect?.args).toEqual({
      input: {
        serverUrl: 'http://127.0.0.1:9',
        token: 'tok',
        syncHeaders: { 'x-vesk-tarn-app-version': '0.12.1' },
        desktop: desktopRecord(true),
        mobileDevices: [phone('m1', 'active')],
        encryptionKeypair: { publicKey: 'pub-old', privateKey: 'priv-old' },
        reason: 'settings_loaded',
        force: false,
      },
    });
    expect(auth()).toMatchObject({ remoteEncryptionPublicKey: 'pub-old', remoteEncryptionPrivateKey: 'priv-old' });
    expect(storage.has(LEGACY_KEYPAIR_KEY)).toBe(false);
    expect(store.getState().status).toBe('connecting');
  });

  it.each([
    ['without the phone feature', { cloudFeatures: features({ mobile: false }) }, 'idle', null],
    ['without a configured service', { configured: false }, 'error', 'Vesk Tarn Cloud is not configured for this build.'],
    ['once its desktop is revoked, also while data sync is off', { deviceStatus: 'revoked', cloudFeatures: features({ dataSync: false }) }, 'idle', null],
    ['while data sync waits for the desktop to be approved', { deviceStatus: 'pending' }, 'idle', null],
    ['without the account\'s features', { cloudFeatures: null }, 'idle', null],
    ['once signed out', { signedOut: true }, 'idle', null],
  ] as const)('disconnects %s', async (_case, options, status, error) => {
    const { store, commands } = setUp({ routes: {}, ...options });
    await store.getState().load();
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_disconnect', 'forget']);
    expect(store.getState()).toMatchObject({ status, error, desktop: null, mobileDevices: [] });
  });

  it('stays off the relay while access is switched off for this desktop', async () => {
    const { store, commands } = setUp({
      routes: { 'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(false), mobileDevices: [phone('m1', 'active')] }) },
    });
    await store.getState().load();
    await store.getState().ensureRelayConnection({ reason: 'network_online' });
    expect(commands.map((call) => call.command)).not.toContain('remote_relay_connect');
    expect(store.getState()).toMatchObject({ status: 'idle', desktop: desktopRecord(false) });
  });

  it('connects a desktop not yet approved while data sync is off', async () => {
    const { store, commands } = setUp({
      deviceStatus: 'pending',
      cloudFeatures: features({ dataSync: false }),
      routes: { 'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(true), mobileDevices: [] }) },
    });
    await store.getState().load();
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_connect']);
    expect(store.getState().status).toBe('connecting');
  });

  it('hands on requests from active paired devices only', async () => {
    const { store, handled, deliver } = setUp({
      routes: {
        'GET api/app/remote/desktop': () => ({
          desktop: desktopRecord(true),
          mobileDevices: [phone('m1', 'active'), phone('m2', 'revoked'), phone('d1', 'active', 'desktop')],
        }),
      },
    });
    await store.getState().load();
    for (const id of ['m1', 'm2', 'stranger', 'd1']) deliver(envelope(id));
    deliver({ ...envelope('m1'), source: undefined });
    deliver(envelope('m1', 'secure.box'));
    expect(handled.map((each) => each.client)).toEqual([
      { deviceId: 'm1', fullScope: false },
      { deviceId: 'd1', fullScope: true },
    ]);
  });

  it.each([
    ['revoked', 'POST'],
    ['deleted', 'DELETE'],
  ])('drops what a phone left unfinished once it is %s', async (_name, method) => {
    const { store, commands } = setUp({
      routes: {
        'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(false), mobileDevices: [phone('m1', 'active'), phone('m2', 'active')] }),
        'POST api/app/remote/desktop/mobile-devices/m1/revoke': () => ({ mobileDevices: [phone('m1', 'revoked'), phone('m2', 'active')] }),
        'DELETE api/app/remote/desktop/mobile-devices/m1': () => ({ mobileDevices: [phone('m2', 'active')] }),
      },
    });
    await store.getState().load();
    if (method === 'POST') await store.getState().revokeMobileDevice('m1');
    else await store.getState().deleteMobileDevice('m1');
    expect(commands.filter((call) => call.command === 'forget-device')).toEqual([{ command: 'forget-device', args: 'm1' }]);
  });

  it('shows relay errors and answers a failed request with its message', async () => {
    const { store, deliver, answers, failNextRequest, status } = setUp({
      routes: { 'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(true), mobileDevices: [phone('m1', 'active')] }) },
    });
    await store.getState().load();
    deliver({ ...envelope('relay', 'error'), payload: null });
    expect(store.getState().error).toBe('Vesk Tarn Go relay returned an error.');
    status('connected');
    expect(store.getState()).toMatchObject({ status: 'connected', error: null });
    failNextRequest(new Error('Boom'));
    deliver({ ...envelope('m1'), requestId: 'q9' });
    await Promise.resolve();
    await Promise.resolve();
    expect(answers).toEqual([['error', 'q9', 'm1', { message: 'Boom' }]]);
  });

  it('drops the pairing code once a new phone is active, and when access is switched off', async () => {
    let devices = [phone('m1', 'active')];
    const { store, commands } = setUp({
      routes: {
        'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(true), mobileDevices: devices }),
        'POST api/app/remote/desktop/pairing-code': () => ({ payload: { code: 'ABC', expiresAt: 'soon' } }),
        'POST api/app/remote/desktop/enable': (body) => ({ desktop: desktopRecord((body as { enabled: boolean }).enabled) }),
      },
    });
    await store.getState().load();
    await store.getState().createPairingCode();
    expect(store.getState().pairingPayload).toMatchObject({ code: 'ABC' });
    expect(typeof store.getState().pairingPayload?.desktopEncryptionPublicKey).toBe('string');
    await store.getState().load();
    expect(store.getState().pairingPayload).not.toBeNull();
    devices = [...devices, phone('m2', 'active')];
    await store.getState().load();
    expect(store.getState().pairingPayload).toBeNull();

    await store.getState().createPairingCode();
    commands.length = 0;
    await store.getState().setEnabled(false);
    expect(store.getState()).toMatchObject({ pairingPayload: null, status: 'idle' });
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_disconnect', 'forget']);
  });

  it('keeps the switch flipped while an older load was on its way', async () => {
    let answerLoad: (answer: unknown) => void = () => undefined;
    const { store, commands } = setUp({
      routes: {
        'GET api/app/remote/desktop': () => new Promise((resolve) => (answerLoad = resolve)),
        'POST api/app/remote/desktop/enable': () => ({ desktop: desktopRecord(true) }),
      },
    });
    const loading = store.getState().load();
    await store.getState().setEnabled(true);
    answerLoad({ desktop: desktopRecord(false), mobileDevices: [phone('m1', 'active')] });
    await loading;
    expect(store.getState().desktop?.enabled).toBe(true);
    expect(store.getState().mobileDevices.map((device) => device.id)).toEqual(['m1']);
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_connect']);
  });

  it('keeps the switch flipped while a load begun during the flip was on its way', async () => {
    let answerLoad: (answer: unknown) => void = () => undefined;
    let answerFlip: (answer: unknown) => void = () => undefined;
    const { store, commands } = setUp({
      routes: {
        'GET api/app/remote/desktop': () => new Promise((resolve) => (answerLoad = resolve)),
        'POST api/app/remote/desktop/enable': () => new Promise((resolve) => (answerFlip = resolve)),
      },
    });
    const flipping = store.getState().setEnabled(true);
    const loading = store.getState().load();
    answerLoad({ desktop: desktopRecord(false), mobileDevices: [] });
    await loading;
    answerFlip({ desktop: desktopRecord(true) });
    await flipping;
    expect(store.getState().desktop?.enabled).toBe(true);
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_connect']);
  });

  it('shows a switch refused for want of relay credentials', async () => {
    const { store, commands } = setUp({ cloudFeatures: features({ relay: false }), routes: {} });
    await expect(store.getState().setEnabled(true)).rejects.toThrow(
      'Vesk Tarn Go is not enabled for this cloud account.',
    );
    expect(store.getState()).toMatchObject({ loading: false, error: 'Failed to update mobile remote access.' });
    expect(commands).toEqual([]);
  });

  it('reports a failed switch and reconnects by force when a wake fails', async () => {
    const { store, commands } = setUp({
      failing: new Set(['remote_relay_wake']),
      routes: {
        'GET api/app/remote/desktop': () => ({ desktop: desktopRecord(true), mobileDevices: [] }),
        'POST api/app/remote/desktop/enable': () => {
          throw new Error('offline');
        },
      },
    });
    await store.getState().load();
    await expect(store.getState().setEnabled(true)).rejects.toThrow('offline');
    expect(store.getState()).toMatchObject({ status: 'error', error: 'Failed to update mobile remote access.' });

    commands.length = 0;
    await store.getState().wakeRelayConnection('window_focus');
    expect(commands.map((call) => call.command)).toEqual(['remote_relay_wake', 'remote_relay_connect']);
    expect(commands[1]!.args).toMatchObject({ input: { reason: 'window_focus:native_wake_failed', force: true } });
  });
});
