import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useCloudAccount } from '../../src/account/account-store';
import type { ServiceFetch } from '../../src/account/service-client';
import { logger } from '../../src/lib/logger';
import { CLIENT_INSTALL_ID_SETTING } from '../../src/remote-computers/client-identity';
import { CLIENT_LINKS_SETTING, REMOTE_COMPUTERS_SETTING } from '../../src/remote-computers/computer-records';
import { securityFingerprint } from '../../src/remote-computers/fingerprint';
import { encodeLinkCode } from '../../src/remote-computers/link-code';
import type { PairingCode } from '../../src/remote-computers/pairing';
import { generateKeyPair } from '../../src/remote-computers/secure-session';
import {
  THIS_DEVICE_ID,
  relayTokenSecret,
  remoteChannel,
  sourcesPorts,
  useSources,
} from '../../src/remote-computers/sources-store';
import { network } from './loopback-host';

const stored = vi.hoisted(() => ({ settings: new Map<string, unknown>(), secrets: new Map<string, string>() }));
vi.mock('../../src/data/settings', () => ({
  getSetting: async (key: string) => structuredClone(stored.settings.get(key) ?? null),
  setSetting: async (key: string, value: unknown) => void stored.settings.set(key, structuredClone(value)),
}));
vi.mock('../../src/data/secrets', () => ({
  loadSecret: async (_area: string, name: string) => stored.secrets.get(name) ?? null,
  saveSecret: async (_area: string, name: string, secret: string) => void stored.secrets.set(name, secret),
  deleteSecret: async (_area: string, name: string) => void stored.secrets.delete(name),
}));

const hostIdentity = generateKeyPair();
const shown = (): PairingCode => ({ code: '482-913', expiresAt: Date.now() + 600_000, failedAttempts: 0 });
const features = { dataSync: false, mobile: false, relay: false, direct: true, extensionAuthoring: false };
const linkCode = (addresses: string[], hostPublicKey = hostIdentity.publicKey) =>
  encodeLinkCode({ addresses, port: 39391, code: '482-913', hostName: 'studio', hostPublicKey });

/** A host reachable only at 127.0.0.1, showing a code. */
function reachableHost() {
  const net = network(hostIdentity, { code: shown(), reachable: (url) => url.startsWith('ws://127.0.0.1:') });
  sourcesPorts.transport = net.transport;
  return net;
}

beforeEach(async () => {
  for (const computer of useSources.getState().remoteComputers) useSources.getState().disconnectRemoteComputer(computer.id);
  stored.settings.delete(REMOTE_COMPUTERS_SETTING);
  stored.settings.delete(CLIENT_LINKS_SETTING);
  useSources.setState({ loaded: false, remoteComputers: [], sourceStatus: {}, pendingIdentity: null });
  useSources.getState().setActiveSource(THIS_DEVICE_ID);
  useCloudAccount.setState({ user: { id: 'u1', email: 'ada@example.test' } as never, cloudFeatures: features });
  await useSources.getState().loadSources();
});

describe('linking with a link code', () => {
  it('tries each address in turn and trusts the computer that answers with the pinned key', async () => {
    const net = reachableHost();
    const computer = await useSources.getState().linkWithLinkCode({
      rawCode: linkCode(['10.9.9.9', '127.0.0.1']),
      clientName: 'Vesk Tarn on Linux',
    });
    expect(computer).toMatchObject({
      name: 'studio',
      connection: { method: 'custom_url', url: 'http://127.0.0.1:39391', kind: 'local_tunnel' },
      trust: { state: 'trusted', hostFingerprint: securityFingerprint(hostIdentity.publicKey), clientId: net.clients[0]!.id },
    });
    expect(useSources.getState().sourceStatus[computer.id]).toBe('connected');
    expect(remoteChannel(computer.id)).not.toBeNull();
    expect(stored.settings.get(CLIENT_LINKS_SETTING)).toEqual([
      {
        sourceId: computer.id,
        relayUrl: null,
        clientDeviceId: net.clients[0]!.id,
        hostDeviceId: 'direct-host',
        hostPublicKey: hostIdentity.publicKey,
        directAddresses: ['10.9.9.9', '127.0.0.1'],
        directPort: 39391,
      },
    ]);
    expect(stored.settings.get(REMOTE_COMPUTERS_SETTING)).toEqual([computer]);
    expect(JSON.stringify([...stored.settings.values()])).not.toContain(stored.secrets.get('client_private_key'));
  });

  it.each([
    ['the code is not a link code', () => 'VESK-nope', "That link code doesn't look right. Copy it again from the other computer."],
    ['no address answers', () => linkCode(['10.9.9.9']), 'The connection could not be opened.'],
    [
      'the computer is not the one of the code',
      () => linkCode(['127.0.0.1'], generateKeyPair().publicKey),
      "The computer at that address doesn't match the link code. Stop and check you copied it from the right computer.",
    ],
  ])('adds nothing when %s', async (_name, raw, message) => {
    reachableHost();
    await expect(useSources.getState().linkWithLinkCode({ rawCode: raw(), clientName: 'x' })).rejects.toThrow(message);
    expect(useSources.getState().remoteComputers).toEqual([]);
  });

  it('says so when no address answers within the connect deadline', async () => {
    sourcesPorts.transport = network(hostIdentity, {
      reachable: () => false,
      unreachableError: 'The computer could not be reached: Timeout: no answer within 10 seconds',
    }).transport;
    await expect(useSources.getState().linkWithLinkCode({ rawCode: linkCode(['10.9.9.9', '10.9.9.10']), clientName: 'x' })).rejects.toThrow(
      'The computer did not answer within 10 seconds. Check the address and that sharing is on there, then try again.',
    );
    expect(useSources.getState().remoteComputers).toEqual([]);
  });

  it.each([
    ['signed out', { user: null }, 'Sign in to Vesk Tarn Cloud to use remote computers.'],
    ['without network links', { cloudFeatures: { ...features, direct: false } }, "Network connections aren't enabled for this account yet."],
  ])('is refused %s', async (_name, account, message) => {
    reachableHost();
    useCloudAccount.setState(account as never);
    await expect(useSources.getState().linkWithLinkCode({ rawCode: linkCode(['127.0.0.1']), clientName: 'x' })).rejects.toThrow(
      message,
    );
  });
});

describe('linking a computer added by address', () => {
  async function added() {
    const net = reachableHost();
    const computer = await useSources.getState().addRemoteComputer({
      name: '  ',
      connection: { method: 'custom_url', url: 'http://127.0.0.1:39391', kind: 'local_tunnel' },
    });
    return { net, computer };
  }

  it('asks the user to confirm the fingerprint, then trusts it', async () => {
    const { computer } = await added();
    expect(computer.name).toBe('Remote computer');
    const linking = useSources.getState().linkRemoteComputer({ sourceId: computer.id, code: '482-913', relayUrl: null, clientName: 'x' });
    await vi.waitFor(() =>
      expect(useSources.getState().pendingIdentity).toEqual({
        sourceId: computer.id,
        sourceName: 'Remote computer',
        hostFingerprint: securityFingerprint(hostIdentity.publicKey),
      }),
    );
    expect(useSources.getState().sourceStatus[computer.id]).toBe('verifying');
    expect(useSources.getState().remoteComputers[0]!.trust.state).toBe('pairing');
    useSources.getState().confirmPendingIdentity(true);
    await linking;
    expect(useSources.getState().remoteComputers[0]!.trust.state).toBe('trusted');
    expect(useSources.getState().sourceStatus[computer.id]).toBe('connected');
  });

  it.each([
    ['the fingerprint is refused', '482-913', "The computer's identity wasn't confirmed."],
    ['the code is wrong', '000-000', "The linking code didn't match. Check it and try again."],
  ])('goes back to not linked when %s', async (_name, code, message) => {
    const { computer } = await added();
    const linking = useSources.getState().linkRemoteComputer({ sourceId: computer.id, code, relayUrl: null, clientName: 'x' });
    if (code === '482-913') {
      await vi.waitFor(() => expect(useSources.getState().pendingIdentity).not.toBeNull());
      useSources.getState().confirmPendingIdentity(false);
    }
    await expect(linking).rejects.toThrow(message);
    expect(useSources.getState().remoteComputers[0]!.trust).toEqual({ state: 'unpaired' });
    expect(useSources.getState().sourceStatus[computer.id]).toBe('offline');
  });
});

describe('a linked computer', () => {
  async function linked() {
    const net = reachableHost();
    const computer = await useSources.getState().linkWithLinkCode({ rawCode: linkCode(['127.0.0.1']), clientName: 'x' });
    return { net, computer };
  }

  it('reconnects at a stored address when its URL no longer answers, and keeps that URL', async () => {
    const { computer } = await linked();
    useSources.getState().disconnectRemoteComputer(computer.id);
    expect(remoteChannel(computer.id)).toBeNull();
    const moved = { ...computer, connection: { method: 'custom_url' as const, url: 'http://10.9.9.9:39391', kind: 'lan_ip' as const } };
    useSources.setState({ remoteComputers: [moved] });
    await useSources.getState().connectRemoteComputer(computer.id);
    expect(useSources.getState().sourceStatus[computer.id]).toBe('connected');
    expect(useSources.getState().remoteComputers[0]!.connection).toEqual({
      method: 'custom_url',
      url: 'http://127.0.0.1:39391',
      kind: 'local_tunnel',
    });
  });

  it('goes offline when the host revokes it, and cannot connect again', async () => {
    const { net, computer } = await linked();
    net.clients[0]!.status = 'revoked';
    net.closeFromHost(net.clients[0]!.id);
    await vi.waitFor(() => expect(useSources.getState().sourceStatus[computer.id]).toBe('offline'));
    await expect(useSources.getState().connectRemoteComputer(computer.id)).rejects.toThrow(
      "This device isn't linked. Link it again to connect.",
    );
    expect(useSources.getState().sourceStatus[computer.id]).toBe('offline');
  });

  it.each(['revokeRemoteComputer', 'removeRemoteComputer'] as const)(
    'hands the active place back to this device on %s',
    async (operation) => {
      const { computer } = await linked();
      useSources.getState().setActiveSource(computer.id);
      expect(useSources.getState().activeContext.source.id).toBe(computer.id);
      await useSources.getState()[operation](computer.id);
      expect(useSources.getState().activeContext.source.id).toBe(THIS_DEVICE_ID);
      expect(remoteChannel(computer.id)).toBeNull();
      expect(stored.settings.get(CLIENT_LINKS_SETTING)).toEqual([]);
      const left = useSources.getState().remoteComputers;
      if (operation === 'removeRemoteComputer') expect(left).toEqual([]);
      else expect(left[0]!.trust).toMatchObject({ state: 'revoked' });
      if (operation === 'revokeRemoteComputer') {
        expect(() => useSources.getState().setActiveSource(computer.id)).toThrow('Access to this computer was revoked.');
        await expect(useSources.getState().connectRemoteComputer(computer.id)).rejects.toThrow(
          'Link this computer before connecting to it.',
        );
      }
    },
  );

  it('is the only kind of computer that can be used', async () => {
    const computer = await useSources.getState().addRemoteComputer({
      name: 'Box',
      connection: { method: 'custom_url', url: 'http://127.0.0.1:39391', kind: 'local_tunnel' },
    });
    expect(() => useSources.getState().setActiveSource(computer.id)).toThrow('Link this computer before using it.');
    expect(() => useSources.getState().setActiveSource('missing')).toThrow('This computer is no longer registered.');
  });
});

describe('a computer through Vesk Cloud', () => {
  const RELAY = 'https://relay.test';
  const LINK_TOKEN = 'link-token-7f3a';
  const SOCKET = 'wss://relay.test/socket?token=socket-1';
  const relayFeatures = { ...features, direct: false, relay: true };

  /** The relay service: pairing with the code shown for phones, socket tokens, and its websocket to the host. */
  function fakeRelay() {
    const net = network(hostIdentity);
    const requests: { url: string; authorization?: string; body: Record<string, unknown> | null }[] = [];
    const opened: string[] = [];
    const answers = { pair: null as { status: number; body: string } | null, token: null as { status: number; body: string } | null };
    const reply = (status: number, body: unknown) => ({
      status,
      ok: status === 200,
      text: async () => (typeof body === 'string' ? body : JSON.stringify(body)),
    });
    const fetch: ServiceFetch = async (url, init) => {
      const headers = init.headers as Record<string, string>;
      const body = typeof init.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : null;
      requests.push({ url, authorization: headers.Authorization, body });
      if (url === `${RELAY}/api/remote/pair`) {
        if (answers.pair) return reply(answers.pair.status, answers.pair.body);
        if (body?.code !== '482913') return reply(400, { error: 'That mobile pairing code is not valid.' });
        net.clients.push({
          id: 'relay-device-1',
          name: String(body.mobileName),
          publicKey: String(body.mobileEncryptionPublicKey),
          clientKind: 'desktop',
          status: 'active',
          createdAt: Date.now(),
          revokedAt: null,
        });
        return reply(200, { token: LINK_TOKEN, mobileDevice: { id: 'relay-device-1' }, desktop: { deviceId: 'desk-1', name: 'Studio' } });
      }
      if (url === `${RELAY}/api/remote/mobile/token`) {
        if (answers.token) return reply(answers.token.status, answers.token.body);
        if (headers.Authorization !== `Bearer ${LINK_TOKEN}`) return reply(401, { error: 'Unknown link.' });
        return reply(200, { websocketUrl: 'https://relay.test/socket', token: 'socket-1' });
      }
      return reply(404, '');
    };
    let socketOpens = true;
    sourcesPorts.fetch = fetch;
    sourcesPorts.transport = {
      async open(url, handlers) {
        opened.push(url);
        if (!socketOpens || url !== SOCKET) throw new Error('WebSocket connection failed');
        return net.transport.open(url, handlers);
      },
    };
    return { net, requests, opened, answers, closeSocket: (open: boolean) => void (socketOpens = open) };
  }

  async function relayComputer() {
    useCloudAccount.setState({ cloudFeatures: relayFeatures } as never);
    const relay = fakeRelay();
    const computer = await useSources.getState().addRemoteComputer({ name: 'Studio', connection: { method: 'relay' } });
    return { relay, computer };
  }

  /** Links with the right code, the user confirming the fingerprint. */
  async function link(sourceId: string) {
    const linking = useSources.getState().linkRemoteComputer({ sourceId, code: '482913', relayUrl: RELAY, clientName: 'x' });
    await vi.waitFor(() => expect(useSources.getState().pendingIdentity).not.toBeNull());
    useSources.getState().confirmPendingIdentity(true);
    await linking;
  }

  it('links with the code shown for phones, keeps the link token in the keychain only, and connects', async () => {
    const logged = (['info', 'warn', 'error'] as const).map((level) => vi.spyOn(logger, level));
    const printed = (['log', 'info', 'warn', 'error', 'debug'] as const).map((level) => vi.spyOn(console, level));
    const { relay, computer } = await relayComputer();
    const linking = useSources.getState().linkRemoteComputer({
      sourceId: computer.id,
      code: ' 482913 ',
      relayUrl: RELAY,
      clientName: 'Vesk Tarn on Linux',
    });
    await vi.waitFor(() =>
      expect(useSources.getState().pendingIdentity).toEqual({
        sourceId: computer.id,
        sourceName: 'Studio',
        hostFingerprint: securityFingerprint(hostIdentity.publicKey),
      }),
    );
    expect(useSources.getState().sourceStatus[computer.id]).toBe('verifying');
    useSources.getState().confirmPendingIdentity(true);
    await linking;

    const installId = stored.settings.get(CLIENT_INSTALL_ID_SETTING);
    expect(installId).toMatch(/^[A-Za-z0-9_-]{21}$/);
    const clientKey = (stored.settings.get('vesk_tarn_remote_client_keypair') as { publicKey: string }).publicKey;
    expect(relay.requests).toEqual([
      {
        url: `${RELAY}/api/remote/pair`,
        authorization: undefined,
        body: { code: '482913', mobileName: 'Vesk Tarn on Linux', installId, mobileEncryptionPublicKey: clientKey, clientKind: 'desktop' },
      },
      { url: `${RELAY}/api/remote/mobile/token`, authorization: `Bearer ${LINK_TOKEN}`, body: null },
    ]);
    expect(relay.opened).toEqual([SOCKET]);
    expect(useSources.getState().remoteComputers[0]!.trust).toMatchObject({
      state: 'trusted',
      hostFingerprint: securityFingerprint(hostIdentity.publicKey),
      clientId: 'relay-device-1',
    });
    expect(useSources.getState().sourceStatus[computer.id]).toBe('connected');
    expect(stored.settings.get(CLIENT_LINKS_SETTING)).toEqual([
      {
        sourceId: computer.id,
        relayUrl: RELAY,
        clientDeviceId: 'relay-device-1',
        hostDeviceId: 'desk-1',
        hostPublicKey: hostIdentity.publicKey,
        directAddresses: [],
        directPort: null,
      },
    ]);
    expect(stored.secrets.get(relayTokenSecret(computer.id))).toBe(LINK_TOKEN);
    expect(JSON.stringify([...stored.settings.values()])).not.toContain(LINK_TOKEN);
    for (const spy of [...logged, ...printed]) expect(JSON.stringify(spy.mock.calls)).not.toContain(LINK_TOKEN);

    // Later connections ask for a fresh socket with the kept token and pin the confirmed key.
    useSources.getState().disconnectRemoteComputer(computer.id);
    await useSources.getState().connectRemoteComputer(computer.id);
    expect(useSources.getState().pendingIdentity).toBeNull();
    expect(useSources.getState().sourceStatus[computer.id]).toBe('connected');
    expect(relay.opened).toEqual([SOCKET, SOCKET]);
    expect(relay.requests.at(-1)).toEqual({ url: `${RELAY}/api/remote/mobile/token`, authorization: `Bearer ${LINK_TOKEN}`, body: null });
    for (const spy of [...logged, ...printed]) spy.mockRestore();
  });

  it.each([
    ['the code is wrong', '111-111', {}, "That link code is not valid."],
    ['the relay refuses without a reason', '482913', { pair: { status: 500, body: '' } }, 'Linking failed. Check the code and try again.'],
    ['the socket token is refused', '482913', { token: { status: 401, body: '{"error":"Device revoked."}' } }, 'Device revoked.'],
    ['the socket token answer has no reason', '482913', { token: { status: 401, body: '' } }, "This computer's link has expired. Link it again."],
    ['the websocket cannot open', '482913', { closed: true }, 'The connection could not be opened.'],
  ])('goes back to not linked when %s', async (_name, code, setup, message) => {
    const { relay, computer } = await relayComputer();
    if ('pair' in setup) relay.answers.pair = setup.pair as never;
    if ('token' in setup) relay.answers.token = setup.token as never;
    if ('closed' in setup) relay.closeSocket(false);
    await expect(
      useSources.getState().linkRemoteComputer({ sourceId: computer.id, code, relayUrl: RELAY, clientName: 'x' }),
    ).rejects.toThrow(message);
    expect(useSources.getState().remoteComputers[0]!.trust).toEqual({ state: 'unpaired' });
    expect(useSources.getState().sourceStatus[computer.id]).toBe('offline');
  });

  it.each([
    ['the build has no relay', { relayUrl: null }, "This version of Vesk Tarn can't link computers through Vesk Cloud."],
    ['the account has no relay', { features: { ...features, relay: false } }, "Vesk Cloud connections aren't enabled for this account yet."],
  ])('is refused when %s, before asking anything', async (_name, setup, message) => {
    const { relay, computer } = await relayComputer();
    if ('features' in setup) useCloudAccount.setState({ cloudFeatures: setup.features } as never);
    const relayUrl = 'relayUrl' in setup ? setup.relayUrl : RELAY;
    await expect(useSources.getState().linkRemoteComputer({ sourceId: computer.id, code: '482913', relayUrl, clientName: 'x' })).rejects.toThrow(
      message,
    );
    expect(relay.requests).toEqual([]);
    expect(useSources.getState().remoteComputers[0]!.trust).toEqual({ state: 'unpaired' });
  });

  it.each([
    ['the link has expired', { token: { status: 401, body: '' } }, "This computer's link has expired. Link it again."],
    ['the websocket cannot open', { closed: true }, 'The connection could not be opened.'],
  ])('goes offline when connecting fails because %s', async (_name, setup, message) => {
    const { relay, computer } = await relayComputer();
    await link(computer.id);
    useSources.getState().disconnectRemoteComputer(computer.id);
    if ('token' in setup) relay.answers.token = setup.token as never;
    if ('closed' in setup) relay.closeSocket(false);
    await expect(useSources.getState().connectRemoteComputer(computer.id)).rejects.toThrow(message);
    expect(useSources.getState().sourceStatus[computer.id]).toBe('offline');
    expect(useSources.getState().remoteComputers[0]!.trust.state).toBe('trusted');
  });

  it('forgets the link token when the computer is removed', async () => {
    const { computer } = await relayComputer();
    await link(computer.id);
    await useSources.getState().removeRemoteComputer(computer.id);
    expect(stored.secrets.has(relayTokenSecret(computer.id))).toBe(false);
    expect(stored.settings.get(CLIENT_LINKS_SETTING)).toEqual([]);
  });
});
