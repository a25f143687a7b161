// The texts of the paired-phones list: its summary line and each phone's detail line.
import { formatDeviceDate } from '../account';
import type { RemoteMobileDevice } from '../remote-envelopes/relay-commands';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function pairedPhonesSummary(devices: readonly RemoteMobileDevice[]): string {
  if (devices.length === 0) return 'No phones are paired yet.';
  const active = devices.filter((device) => device.status === 'active').length;
  const revoked = devices.length - active;
  if (active === 0) return `No active phones. ${count(revoked, 'revoked entry', 'revoked entries')} can be removed.`;
  const phones = count(active, 'active phone', 'active phones');
  return revoked > 0 ? `${phones} · ${count(revoked, 'revoked entry', 'revoked entries')}` : phones;
}

export function phoneSecurityText(device: RemoteMobileDevice): string {
  return device.encryptionPublicKey ? 'Secure pairing active' : 'Pair again for secure chats';
}

export function phoneDetail(device: RemoteMobileDevice): string {
  if (device.status !== 'active') return `Revoked ${formatDeviceDate(device.revokedAt)}`;
  return `Last active ${formatDeviceDate(device.lastSeenAt)} · ${phoneSecurityText(device)}`;
}
