import { describe, expect, it } from 'vitest';
import type { ComputerTrust, RemoteComputer } from '../../src/remote-computers/computer-records';
import { clientNameFor, connectionLabel, statusLabel } from '../../src/remote-computers/computer-rows';
import { makePairingCode } from '../../src/remote-computers/pairing';
import type { SourceStatus } from '../../src/remote-computers/sources-store';

const computer = (trust: ComputerTrust, connection: RemoteComputer['connection'] = { method: 'relay' }): RemoteComputer => ({
  type: 'remote_computer',
  id: 'c1',
  name: 'Studio',
  connection,
  trust,
});
const trusted: ComputerTrust = { state: 'trusted', hostFingerprint: 'AB', clientId: 'k', pairedAt: 1 };

describe('a computer row', () => {
  it.each([
    [trusted, 'connected', true, 'Active'],
    [trusted, 'connected', false, 'Connected'],
    [trusted, 'connecting', false, 'Connecting…'],
    [trusted, 'verifying', false, 'Confirm computer'],
    [trusted, 'offline', false, 'Linked'],
    [trusted, undefined, false, 'Linked'],
    [{ state: 'pairing', until: 5 }, 'verifying', false, 'Linking…'],
    [{ state: 'revoked', revokedAt: 5 }, 'offline', false, 'Access revoked'],
    [{ state: 'unpaired' }, 'offline', false, 'Not linked'],
  ] as [ComputerTrust, SourceStatus | undefined, boolean, string][])(
    'with trust %j, status %s and active %s reads %s',
    (trust, status, active, label) => {
      expect(statusLabel(computer(trust), status, active)).toBe(label);
    },
  );

  it('names how the computer is reached', () => {
    expect(connectionLabel(computer(trusted))).toBe('Vesk Cloud');
    expect(connectionLabel(computer(trusted, { method: 'custom_url', url: 'http://a.local', kind: 'lan_hostname' }))).toBe(
      'On your network',
    );
  });

  it.each([
    ['macos', 'Vesk Tarn on Mac'],
    ['windows', 'Vesk Tarn on Windows'],
    ['linux', 'Vesk Tarn on Linux'],
    ['freebsd', 'Vesk Tarn'],
    [undefined, 'Vesk Tarn'],
  ])('links from the platform %s as %s', (platform, name) => {
    expect(clientNameFor(platform)).toBe(name);
  });
});

it('shows linking codes as three digits, a hyphen and three digits, for ten minutes', () => {
  const codes = Array.from({ length: 200 }, () => makePairingCode(1_000));
  for (const code of codes) {
    expect(code.code).toMatch(/^\d{3}-\d{3}$/);
    expect(code).toMatchObject({ expiresAt: 601_000, failedAttempts: 0 });
  }
  expect(new Set(codes.map((code) => code.code)).size).toBeGreaterThan(190);
});
