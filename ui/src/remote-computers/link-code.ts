// The link code a host shows to a client desktop: "VESK-" and base64url of what the client needs
// to reach and recognise it.
import { decodeBase64Url, encodeBase64Url } from '../lib/base64';
import { isJsonRecord } from '../lib/json-record';
import { publicKeyBytes } from './secure-session';

const PREFIX = 'VESK-';

export interface LinkCode {
  addresses: string[];
  port: number;
  code: string;
  hostName: string;
  hostPublicKey: string;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

export function encodeLinkCode(link: LinkCode): string {
  const body = { v: 1, addresses: link.addresses, port: link.port, code: link.code, hostName: link.hostName, hostPublicKey: link.hostPublicKey };
  return PREFIX + encodeBase64Url(encoder.encode(JSON.stringify(body)));
}

/** The pasted code's contents, or null when it is not a readable link code. */
export function decodeLinkCode(raw: string): LinkCode | null {
  const text = raw.trim();
  if (!text.startsWith(PREFIX)) return null;
  const bytes = decodeBase64Url(text.slice(PREFIX.length));
  if (!bytes) return null;
  let value: unknown;
  try {
    value = JSON.parse(decoder.decode(bytes));
  } catch {
    return null;
  }
  if (!isJsonRecord(value) || value.v !== 1) return null;
  const { addresses, port, code, hostName, hostPublicKey } = value;
  if (!Array.isArray(addresses) || addresses.length === 0) return null;
  if (!addresses.every((address) => typeof address === 'string' && address.trim() !== '')) return null;
  if (!Number.isInteger(port) || (port as number) < 1 || (port as number) > 65535) return null;
  if (typeof code !== 'string' || !code.trim() || typeof hostName !== 'string' || !publicKeyBytes(hostPublicKey)) {
    return null;
  }
  return { addresses: addresses as string[], port: port as number, code, hostName, hostPublicKey: hostPublicKey as string };
}
