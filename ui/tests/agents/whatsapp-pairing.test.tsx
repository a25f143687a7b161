// A WhatsApp connection waiting to pair shows the QR code the backend reports, in the settings
// and in the route wizard, until the connection is up or fails.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { create } from 'qrcode';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { qrDrawing } from '../../src/agents/channels/qr-path';
import { RemoteRoutesSettings } from '../../src/agents/channels/RemoteRoutesSettings';
import { RouteWizard } from '../../src/agents/channels/RouteWizard';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';

const { backend } = useAgentsBackend();
const store = () => useChannelsStore.getState();
let screen: TestScreen;

const status = (id: string, connected: boolean, error: string | null = null) => ({
  id,
  name: 'Phone',
  platform: 'whatsapp',
  connected,
  bot_name: connected ? 'WhatsApp' : null,
  error,
});

beforeEach(async () => {
  useChannelsStore.setState({ connections: [], routes: [], inbound: [], qrCodes: {}, pairingCode: null });
  backend.commands.set('list_channels', () => []);
  backend.commands.set('connect_channel', (args) => status(String(args.id), false));
  backend.commands.set('disconnect_channel', () => null);
  backend.sqlite.run(
    "INSERT INTO channels (id, name, platform, token, auto_connect_enabled) VALUES ('wa1', 'Phone', 'whatsapp', NULL, 0), ('tg1', 'Bot', 'telegram', NULL, 0)",
  );
  await store().loadChannels();
  await store().startListening();
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

describe('WhatsApp pairing', () => {
  it('keeps the latest code of a WhatsApp connection only', async () => {
    await store().connectChannel('wa1');
    expect(store().connections.find((c) => c.id === 'wa1')?.pending).toBe(true);
    backend.emit('tarn:whatsapp-qr', { channel_id: 'wa1', code: '2@first' });
    backend.emit('tarn:whatsapp-qr', { channel_id: 'wa1', code: '2@second' });
    backend.emit('tarn:whatsapp-qr', { channel_id: 'tg1', code: '2@not-whatsapp' });
    backend.emit('tarn:whatsapp-qr', { channel_id: 'other', code: '2@unknown' });
    await screen.settle();
    expect(store().qrCodes).toEqual({ wa1: '2@second' });
  });

  it('saves and shows a pairing an agent tool started, and keeps it running', async () => {
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    const disconnected: unknown[] = [];
    backend.commands.set('disconnect_channel', (args) => disconnected.push(args));
    backend.commands.set('list_channels', () => [{ ...status('whatsapp', false), name: 'Tool phone' }]);
    backend.emit('tarn:whatsapp-qr', { channel_id: 'whatsapp', code: '2@from-a-tool' });
    await screen.settle();
    expect(store().qrCodes).toEqual({ whatsapp: '2@from-a-tool' });
    expect(disconnected).toEqual([]);
    expect(
      backend.sqlite.query("SELECT name, platform, auto_connect_enabled FROM channels WHERE id = 'whatsapp'"),
    ).toEqual([{ name: 'Tool phone', platform: 'whatsapp', auto_connect_enabled: 1 }]);
    expect(screen.container.querySelector('svg.whatsapp-qr')?.getAttribute('width')).toBe('180');
    expect(screen.text).toContain('Waiting for QR scan.');

    backend.emit('tarn:channel-status', status('whatsapp', true));
    await screen.settle();
    expect(screen.container.querySelector('svg.whatsapp-qr')).toBeNull();
  });

  it('leaves a tool-started pairing running when the list reloads before its first code', async () => {
    const disconnected: unknown[] = [];
    backend.commands.set('disconnect_channel', (args) => disconnected.push(args));
    backend.commands.set('list_channels', () => [
      { ...status('whatsapp', false), name: 'Tool phone' },
      { ...status('tg-stray', true), platform: 'telegram' },
    ]);
    await store().loadChannels();
    expect(disconnected).toEqual([{ id: 'tg-stray' }]);
    backend.emit('tarn:whatsapp-qr', { channel_id: 'whatsapp', code: '2@after-a-reload' });
    await screen.settle();
    expect(store().qrCodes).toEqual({ whatsapp: '2@after-a-reload' });
  });

  it('shows the QR and pairing codes in the route wizard while the connection waits', async () => {
    screen.render(<RouteWizard onClose={() => undefined} />);
    await screen.settle();
    screen.click('WhatsApp');
    screen.click('Continue');
    await store().connectChannel('wa1');
    backend.emit('tarn:whatsapp-qr', { channel_id: 'wa1', code: '2@wizard' });
    backend.emit('tarn:whatsapp-pairing-code', 'ABCD-EFGH');
    await screen.settle();
    expect(screen.container.querySelector('svg.whatsapp-qr')?.getAttribute('width')).toBe('200');
    expect(screen.text).toContain('Scan with WhatsApp on your phone');
    expect(screen.text).toContain('Pairing code: ABCD-EFGH');

    backend.emit('tarn:channel-status', status('wa1', true));
    await screen.settle();
    expect(store().pairingCode).toBeNull();
    expect(screen.text).not.toContain('Pairing code');
  });

  it.each([
    ['connected', status('wa1', true)],
    ['in error', status('wa1', false, 'Logged out - re-pair required')],
  ])('hides the code once the connection is %s', async (_name, next) => {
    await store().connectChannel('wa1');
    backend.emit('tarn:whatsapp-qr', { channel_id: 'wa1', code: '2@code' });
    backend.emit('tarn:channel-status', status('wa1', false));
    expect(store().qrCodes).toEqual({ wa1: '2@code' });
    backend.emit('tarn:channel-status', next);
    expect(store().qrCodes).toEqual({});
  });

  it('shows the code in the settings while waiting, and drops it on disconnect', async () => {
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    await store().connectChannel('wa1');
    backend.emit('tarn:whatsapp-qr', { channel_id: 'wa1', code: '2@settings' });
    await screen.settle();
    const svg = screen.container.querySelector('svg.whatsapp-qr');
    expect(svg?.getAttribute('width')).toBe('180');
    expect(svg?.getAttribute('aria-label')).toBe('WhatsApp pairing QR code');
    expect(screen.text).toContain('Waiting for QR...');
    expect(screen.text).toContain('Waiting for QR scan.');

    await store().disconnectChannel('wa1');
    await screen.settle();
    expect(screen.container.querySelector('svg.whatsapp-qr')).toBeNull();
    expect(screen.text).not.toContain('Waiting for QR...');
  });

  it('draws every dark module of the code inside a one-module margin', () => {
    const code = '2@AbC,dEf/123==,xyz';
    const { modules } = create(code, { errorCorrectionLevel: 'M' });
    const drawing = qrDrawing(code);
    expect(drawing.extent).toBe(modules.size + 2);
    const squares = drawing.path.match(/M\d+ \d+h1v1h-1z/g) ?? [];
    expect(squares).toHaveLength(modules.data.filter((bit) => bit).length);
    expect(drawing.path.startsWith('M1 1h1v1h-1z')).toBe(true);
    expect(drawing.path).not.toMatch(/M0 |M\d+ 0h/);
  });
});
