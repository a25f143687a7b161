// The host's linking rules: the short code it shows, and the answer to a client's `pair.request`.
import { createId } from '../data/ids';
import { isJsonRecord } from '../lib/json-record';
import { publicKeyBytes } from './secure-session';

export interface LinkedClient {
  id: string;
  name: string;
  publicKey: string;
  clientKind: 'desktop' | 'mobile';
  status: 'active' | 'revoked';
  createdAt: number;
  revokedAt: number | null;
}

export const PAIRING_CODE_LIFETIME_MS = 10 * 60_000;
export const MAX_FAILED_ATTEMPTS = 5;
export const HOST_NAME = 'This computer';

export interface PairingCode {
  code: string;
  expiresAt: number;
  failedAttempts: number;
}

/** Six digits from the secure source, shown as "123-456". */
export function makePairingCode(now: number): PairingCode {
  const limit = 4_294_000_000; // a multiple of 1,000,000 below 2^32: no digit is favoured
  const word = new Uint32Array(1);
  let value: number;
  do value = crypto.getRandomValues(word)[0] ?? limit;
  while (value >= limit);
  const digits = String(value % 1_000_000).padStart(6, '0');
  return { code: `${digits.slice(0, 3)}-${digits.slice(3)}`, expiresAt: now + PAIRING_CODE_LIFETIME_MS, failedAttempts: 0 };
}

export type PairResult =
  | { ok: true; clientId: string; hostName: string; hostPublicKey: string }
  | { ok: false; error: string; message: string };

const refusal = (error: string, message: string): PairResult => ({ ok: false, error, message });

/** What the host works with while answering one linking request. */
export interface PairingDesk {
  now(): number;
  running(): boolean;
  code(): PairingCode | null;
  setCode(code: PairingCode | null): void;
  allowsKind(kind: LinkedClient['clientKind']): boolean;
  hostPublicKey(): string;
  /** Saves the newly linked client. */
  link(client: LinkedClient): Promise<void>;
}

/** The answer to `pair.request` and, on a match, the client it linked. */
export async function answerPairRequest(
  payload: unknown,
  desk: PairingDesk,
): Promise<{ result: PairResult; client?: LinkedClient }> {
  const request = isJsonRecord(payload) ? payload : {};
  const { code, clientName, clientKind, clientPublicKey } = request;
  if (
    typeof code !== 'string' ||
    (clientName !== undefined && typeof clientName !== 'string') ||
    (clientKind !== 'mobile' && clientKind !== 'desktop') ||
    !publicKeyBytes(clientPublicKey)
  ) {
    return { result: refusal('invalid_code', 'The linking request was not valid.') };
  }
  if (!desk.allowsKind(clientKind)) {
    return { result: refusal('pairing_disabled', "Remote connections aren't enabled for this computer's account.") };
  }
  const shown = desk.code();
  if (!desk.running() || !shown) {
    return { result: refusal('pairing_disabled', 'Linking is not turned on for this computer.') };
  }
  if (desk.now() >= shown.expiresAt) {
    desk.setCode(null);
    return { result: refusal('expired_code', 'The linking code expired. Show a new code and try again.') };
  }
  if (code.trim() !== shown.code) {
    const failedAttempts = shown.failedAttempts + 1;
    if (failedAttempts >= MAX_FAILED_ATTEMPTS) {
      desk.setCode(null);
      return { result: refusal('rate_limited', 'Too many wrong codes. Show a new code and try again.') };
    }
    desk.setCode({ ...shown, failedAttempts });
    return { result: refusal('invalid_code', "The linking code didn't match. Check it and try again.") };
  }
  desk.setCode(null);
  const client: LinkedClient = {
    id: createId(18),
    name: clientName?.trim() || 'Remote computer',
    publicKey: clientPublicKey as string,
    clientKind,
    status: 'active',
    createdAt: desk.now(),
    revokedAt: null,
  };
  await desk.link(client);
  return { result: { ok: true, clientId: client.id, hostName: HOST_NAME, hostPublicKey: desk.hostPublicKey() }, client };
}
