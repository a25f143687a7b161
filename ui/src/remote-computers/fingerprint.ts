// The security fingerprint both ends show of a host key: the first 16 bytes of its SHA-256 as
// upper-case hex pairs joined by ":".
import { sha256 } from '@noble/hashes/sha2';
import { publicKeyBytes } from './secure-session';

export function securityFingerprint(publicKey: string): string {
  const bytes = publicKeyBytes(publicKey);
  if (!bytes) return '';
  return [...sha256(bytes).slice(0, 16)].map((byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(':');
}
