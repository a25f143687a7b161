// The remote computers this desktop uses and how it reaches them: the saved list with its trust
// states, the links beside it, and the rules for an address the user types.
import { isJsonRecord } from '../lib/json-record';

export const REMOTE_COMPUTERS_SETTING = 'vesk_tarn_remote_computers';
export const CLIENT_LINKS_SETTING = 'vesk_tarn_remote_client_links';
export const DIRECT_PATH = '/vesk-tarn-remote';
export const DEFAULT_COMPUTER_NAME = 'Remote computer';

export type ConnectionKind = 'local_tunnel' | 'lan_ip' | 'lan_hostname' | 'vpn_hostname' | 'reverse_proxy';

export type ComputerConnection = { method: 'relay' } | { method: 'custom_url'; url: string; kind: ConnectionKind };

export type ComputerTrust =
  | { state: 'unpaired' }
  | { state: 'pairing'; until: number }
  | { state: 'trusted'; hostFingerprint: string; clientId: string; pairedAt: number }
  | { state: 'revoked'; revokedAt: number };

export interface RemoteComputer {
  type: 'remote_computer';
  id: string;
  name: string;
  connection: ComputerConnection;
  trust: ComputerTrust;
}

export interface ClientLink {
  sourceId: string;
  relayUrl: string | null;
  clientDeviceId: string;
  hostDeviceId: string;
  hostPublicKey: string | null;
  directAddresses: string[];
  directPort: number | null;
}

const inRange = (parts: number[], first: number, second?: [number, number]) =>
  parts[0] === first && (!second || ((parts[1] ?? -1) >= second[0] && (parts[1] ?? -1) <= second[1]));

function ipv4Parts(host: string): number[] | null {
  const match = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!match) return null;
  const parts = match.slice(1).map(Number);
  return parts.every((part) => part <= 255) ? parts : null;
}

/** How a host name is reached: a tunnel on this machine, the local network, a VPN or a proxy. */
export function connectionKind(hostname: string): ConnectionKind {
  const host = hostname.toLowerCase();
  const ip = ipv4Parts(host);
  if (host === 'localhost' || host === '::1' || host === '[::1]' || (ip && ip[0] === 127)) return 'local_tunnel';
  if (ip && (inRange(ip, 10) || inRange(ip, 172, [16, 31]) || inRange(ip, 192, [168, 168]) || inRange(ip, 169, [254, 254]))) {
    return 'lan_ip';
  }
  if (host.endsWith('.local')) return 'lan_hostname';
  if (host.endsWith('.ts.net')) return 'vpn_hostname';
  return 'reverse_proxy';
}

export type AddressProblem = 'empty' | 'invalid_url' | 'unsupported_scheme' | 'credentials_in_url';

/** The origin and kind of a typed address, or what is wrong with it. */
export function readComputerAddress(
  text: string,
): { ok: true; url: string; kind: ConnectionKind } | { ok: false; problem: AddressProblem } {
  const trimmed = text.trim();
  if (!trimmed) return { ok: false, problem: 'empty' };
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return { ok: false, problem: 'invalid_url' };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { ok: false, problem: 'unsupported_scheme' };
  if (!url.hostname) return { ok: false, problem: 'invalid_url' };
  if (url.username || url.password) return { ok: false, problem: 'credentials_in_url' };
  return { ok: true, url: url.origin, kind: connectionKind(url.hostname) };
}

export const ADDRESS_PROBLEM_TEXT: Record<AddressProblem, string> = {
  empty: "Enter the computer's address.",
  invalid_url: 'Enter a full address like https://192.168.1.42:39391.',
  unsupported_scheme: 'The address must start with http:// or https://.',
  credentials_in_url: 'Remove the username and password from the address.',
};

/** The websocket URL of a host at an http or https origin. */
export function directSocketUrl(origin: string): string {
  const url = new URL(origin);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.pathname = DIRECT_PATH;
  return url.toString();
}

function readConnection(value: unknown): ComputerConnection | null {
  if (!isJsonRecord(value)) return null;
  if (value.method === 'relay') return { method: 'relay' };
  if (value.method !== 'custom_url' || typeof value.url !== 'string') return null;
  const address = readComputerAddress(value.url);
  return address.ok ? { method: 'custom_url', url: address.url, kind: address.kind } : null;
}

function readTrust(value: unknown): ComputerTrust {
  if (!isJsonRecord(value)) return { state: 'unpaired' };
  if (value.state === 'trusted' && typeof value.hostFingerprint === 'string' && value.hostFingerprint && typeof value.clientId === 'string' && value.clientId) {
    return {
      state: 'trusted',
      hostFingerprint: value.hostFingerprint,
      clientId: value.clientId,
      pairedAt: typeof value.pairedAt === 'number' ? value.pairedAt : 0,
    };
  }
  if (value.state === 'revoked') return { state: 'revoked', revokedAt: typeof value.revokedAt === 'number' ? value.revokedAt : 0 };
  return { state: 'unpaired' };
}

/** The saved computers; entries without a readable connection are dropped, a stored "pairing" reads as unpaired. */
export function readComputers(value: unknown): RemoteComputer[] {
  if (!Array.isArray(value)) return [];
  const computers: RemoteComputer[] = [];
  for (const entry of value) {
    if (!isJsonRecord(entry) || typeof entry.id !== 'string' || !entry.id) continue;
    const connection = readConnection(entry.connection);
    if (!connection) continue;
    const name = typeof entry.name === 'string' && entry.name.trim() ? entry.name.trim() : DEFAULT_COMPUTER_NAME;
    computers.push({ type: 'remote_computer', id: entry.id, name, connection, trust: readTrust(entry.trust) });
  }
  return computers;
}

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

export function readLinks(value: unknown): ClientLink[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isJsonRecord).flatMap((entry) =>
    typeof entry.sourceId === 'string' && typeof entry.clientDeviceId === 'string'
      ? [
          {
            sourceId: entry.sourceId,
            relayUrl: typeof entry.relayUrl === 'string' ? entry.relayUrl : null,
            clientDeviceId: entry.clientDeviceId,
            hostDeviceId: typeof entry.hostDeviceId === 'string' ? entry.hostDeviceId : 'direct-host',
            hostPublicKey: typeof entry.hostPublicKey === 'string' && entry.hostPublicKey ? entry.hostPublicKey : null,
            directAddresses: texts(entry.directAddresses),
            directPort: typeof entry.directPort === 'number' ? entry.directPort : null,
          },
        ]
      : [],
  );
}
