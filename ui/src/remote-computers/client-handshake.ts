// The client's half of the handshake: the hello it sends and the key it takes from the host's
// ready, checked against the host key it pinned when linking.
import { makeEnvelope } from '../remote-envelopes/envelope';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import {
  SECURE_ALGORITHM,
  deriveSessionKey,
  generateKeyPair,
  newSessionId,
  type KeyPair,
  type SessionSide,
} from './secure-session';

export interface ClientHandshake {
  sessionId: string;
  hello: RemoteEnvelope;
  /** The session key from the host's ready payload; throws when the host is not the pinned one. */
  accept(ready: unknown): Uint8Array;
}

export function startClientHandshake(identity: KeyPair, pinnedHostKey?: string): ClientHandshake {
  const ephemeral = generateKeyPair();
  const sessionId = newSessionId();
  const ownSide: SessionSide = { publicKey: identity.publicKey, ephemeralPublicKey: ephemeral.publicKey };
  return {
    sessionId,
    hello: makeEnvelope('secure.hello', { algorithm: SECURE_ALGORITHM, sessionId, ...ownSide }),
    accept(ready) {
      const payload = (ready ?? {}) as Record<string, unknown>;
      if (payload.algorithm !== SECURE_ALGORITHM) throw new Error('Unsupported remote encryption algorithm.');
      if (payload.sessionId !== sessionId) {
        throw new Error('Remote session peer key material does not match the desktop identity.');
      }
      return deriveSessionKey({
        role: 'mobile',
        sessionId,
        own: { static: identity, ephemeral },
        ownSide,
        peerSide: {
          publicKey: String(payload.publicKey ?? ''),
          ephemeralPublicKey: String(payload.ephemeralPublicKey ?? ''),
        },
        expectedPeerPublicKey: pinnedHostKey,
      });
    },
  };
}
