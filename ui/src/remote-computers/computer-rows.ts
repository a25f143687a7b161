// What a row of the remote computers list says about a computer, and the name this desktop gives
// itself when it links.
import type { RemoteComputer } from './computer-records';
import type { SourceStatus } from './sources-store';

export function connectionLabel(computer: RemoteComputer): string {
  return computer.connection.method === 'relay' ? 'Vesk Cloud' : 'On your network';
}

export function statusLabel(computer: RemoteComputer, status: SourceStatus | undefined, active: boolean): string {
  if (active) return 'Active';
  switch (computer.trust.state) {
    case 'trusted':
      if (status === 'connected') return 'Connected';
      if (status === 'connecting') return 'Connecting…';
      if (status === 'verifying') return 'Confirm computer';
      return 'Linked';
    case 'pairing':
      return 'Linking…';
    case 'revoked':
      return 'Access revoked';
    default:
      return 'Not linked';
  }
}

const PLATFORM_NAMES: Record<string, string> = { macos: 'Mac', windows: 'Windows', linux: 'Linux' };

export function clientNameFor(platform: string | undefined): string {
  const name = platform ? PLATFORM_NAMES[platform] : undefined;
  return name ? `Vesk Tarn on ${name}` : 'Vesk Tarn';
}
