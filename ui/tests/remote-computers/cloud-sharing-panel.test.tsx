// Sharing this computer through Vesk Cloud, as the settings section shows it.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRelayStore } from '../../src/remote/app-relay';
import type { RemoteMobileDevice } from '../../src/remote-envelopes/relay-commands';
import { CloudSharingPanel } from '../../src/remote-computers/CloudSharingPanel';
import { LinkedComputersList } from '../../src/remote-computers/DirectSharingPanel';
import { useDirectSharing } from '../../src/remote-computers/direct-sharing-store';
import { securityFingerprint } from '../../src/remote-computers/fingerprint';
import { generateKeyPair } from '../../src/remote-computers/secure-session';
import { TestScreen } from '../support/dom';

const relayIdentity = generateKeyPair();
const desktop = { deviceId: 'desk-1', name: 'Studio', online: true, enabled: false };
const device = (id: string, clientKind: 'mobile' | 'desktop', status = 'active'): RemoteMobileDevice => ({
  id,
  name: `${clientKind} ${id}`,
  status,
  clientKind,
  createdAt: '2026-12-01T10:00:00Z',
});

let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
  useRelayStore.setState({
    desktop,
    pairingPayload: null,
    error: null,
    loading: false,
    mobileDevices: [],
    load: vi.fn(async () => undefined),
    setEnabled: vi.fn(async (enabled: boolean) => useRelayStore.setState({ desktop: { ...desktop, enabled } })),
    createPairingCode: vi.fn(async () =>
      useRelayStore.setState({ pairingPayload: { code: 'K7P-2QX', desktopEncryptionPublicKey: relayIdentity.publicKey } }),
    ),
  });
});
afterEach(() => screen.unmount());

const cloudSwitch = () => screen.container.querySelector<HTMLInputElement>('.remote-computers-settings__cloud')!;

describe('sharing through Vesk Cloud', () => {
  it('turns on the relay, then shows a cloud link code with the relay identity fingerprint', async () => {
    screen.render(<CloudSharingPanel />);
    expect(screen.text).toContain('Through Vesk Cloud');
    expect(screen.text).toContain('Use this when the computers are not on the same network.');
    expect(screen.text).toContain('Allow connections through Vesk Cloud');
    expect(useRelayStore.getState().load).toHaveBeenCalled();
    expect(cloudSwitch().checked).toBe(false);
    expect(screen.text).not.toContain('Show link code');

    act(() => cloudSwitch().click());
    await screen.settle();
    expect(useRelayStore.getState().setEnabled).toHaveBeenCalledWith(true);
    expect(cloudSwitch().checked).toBe(true);

    screen.click('Show link code');
    await screen.settle();
    expect(screen.text).toContain('Cloud link code');
    expect(screen.container.querySelector('.cloud-sharing-panel__pairing-code')?.textContent).toBe('K7P-2QX');
    expect(screen.container.querySelector('.cloud-sharing-panel__fingerprint')?.textContent).toBe(
      securityFingerprint(relayIdentity.publicKey),
    );
    expect(screen.text).toContain('Enter this code on the other computer. Confirm the fingerprint when asked.');
  });

  it('shows why a code could not be made, and keeps the switch on', async () => {
    useRelayStore.setState({
      desktop: { ...desktop, enabled: true },
      createPairingCode: vi.fn(async () => {
        throw new Error('Vesk Tarn Go is not enabled for this cloud account.');
      }),
    });
    screen.render(<CloudSharingPanel />);
    screen.click('Show link code');
    await screen.settle();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe('Vesk Tarn Go is not enabled for this cloud account.');
    expect(cloudSwitch().checked).toBe(true);
    expect(screen.button('Show link code')).toBeTruthy();
  });

  it('lists the desktops linked through Vesk Cloud, not the phones, and revokes them', async () => {
    const revoke = vi.fn(async (id: string) =>
      useRelayStore.setState({ mobileDevices: useRelayStore.getState().mobileDevices.filter((each) => each.id !== id) }),
    );
    useRelayStore.setState({
      mobileDevices: [device('d1', 'desktop'), device('p1', 'mobile'), device('d2', 'desktop', 'revoked')],
      revokeMobileDevice: revoke,
    });
    useDirectSharing.setState({ clients: [], loadClients: vi.fn(async () => undefined) });
    screen.render(<LinkedComputersList relay />);
    const rows = () => [...screen.container.querySelectorAll('.linked-computers__client')].map((row) => row.textContent);
    expect(rows()).toEqual([`desktop d1 Vesk Cloud · linked ${new Date('2026-12-01T10:00:00Z').toLocaleDateString()} Revoke`]);
    screen.click('Revoke');
    await screen.settle();
    expect(revoke).toHaveBeenCalledWith('d1');
    expect(rows()).toEqual([]);
  });
});
