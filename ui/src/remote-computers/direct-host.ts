// This computer's side of direct connections: the secure handshake with linked clients, sealed
// traffic to and from them, and the refusal of every other peer.
import { makeEnvelope } from '../remote-envelopes/envelope';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { logger } from '../lib/logger';
import { BoxReceiver } from './box-receiver';
import type { LinkedClient, PairResult } from './pairing';
import {
  SECURE_ALGORITHM,
  deriveSessionKey,
  generateKeyPair,
  publicKeyBytes,
  readBox,
  sealEnvelope,
  type KeyPair,
} from './secure-session';

export type { LinkedClient };

/** The commands and data the host works with; the backend's direct-link commands in the app. */
export interface DirectHostPorts {
  send(connectionId: number, data: string): Promise<void>;
  close(connectionId: number): Promise<void>;
  /** Tells the backend that the connection carries a linked client, so it no longer treats it as a stranger's. */
  trust(connectionId: number): Promise<void>;
  identity(): KeyPair;
  clients(): LinkedClient[];
  /** Whether the account allows clients of this kind. */
  allowsKind(kind: LinkedClient['clientKind']): boolean;
  /** An opened envelope from a linked client. */
  handle(envelope: RemoteEnvelope, source: { role: 'mobile'; deviceId: string }): void;
  /** A client's session ended: its connection closed, it was revoked or it began a new one. */
  ended(clientId: string): void;
  /** The answer to a linking request and, when it matched, the client it linked. */
  pair(payload: unknown): Promise<{ result: PairResult; client?: LinkedClient }>;
}

export const CLIENT_NOT_LINKED = {
  code: 'client_revoked',
  message: "This device isn't linked. Link it again to connect.",
} as const;
export const SESSION_FAILED = {
  code: 'session_failed',
  message: 'The secure session changed. Reconnect to continue.',
} as const;

interface Session {
  sessionId: string;
  key: Uint8Array;
  connectionId: number;
  sendSeq: number;
  receiver: BoxReceiver;
}

export function batchFrame(messages: RemoteEnvelope[]): string {
  return JSON.stringify({ v: 1, messages });
}

/** The envelopes of a received frame; an unreadable frame has none. */
export function frameEnvelopes(data: string): RemoteEnvelope[] {
  try {
    const frame = JSON.parse(data) as { v?: unknown; messages?: unknown };
    if (frame?.v !== 1 || !Array.isArray(frame.messages)) return [];
    return frame.messages.filter(
      (item): item is RemoteEnvelope => !!item && typeof item === 'object' && typeof item.type === 'string',
    );
  } catch {
    return [];
  }
}

export class DirectHost {
  private readonly clientOfConnection = new Map<number, string>();
  private readonly connectionOfClient = new Map<string, number>();
  private readonly sessions = new Map<string, Session>();
  /** Connections whose linking request is being answered. */
  private readonly pairing = new Set<number>();

  constructor(private readonly ports: DirectHostPorts) {}

  onMessage(connectionId: number, data: string): void {
    // One linking request per frame and connection at a time, the others dropped: a peer that
    // does not read cannot make the host queue an answer for every envelope it sends.
    let answering = this.pairing.has(connectionId);
    for (const envelope of frameEnvelopes(data)) {
      if (envelope.type === 'pair.request') {
        if (!answering) void this.pair(connectionId, envelope);
        answering = true;
      } else if (envelope.type === 'secure.hello') this.hello(connectionId, envelope.payload);
      else if (envelope.type === 'secure.box') this.box(connectionId, envelope.payload);
    }
  }

  onClosed(connectionId: number): void {
    const clientId = this.clientOfConnection.get(connectionId);
    this.clientOfConnection.delete(connectionId);
    if (clientId === undefined || this.connectionOfClient.get(clientId) !== connectionId) return;
    this.connectionOfClient.delete(clientId);
    this.dropSession(clientId);
  }

  /** Seals an envelope for a linked client; false when it has no session. */
  async sendToClient(clientId: string, envelope: RemoteEnvelope): Promise<boolean> {
    const session = this.sessions.get(clientId);
    if (!session) return false;
    const box = sealEnvelope(session.key, session.sessionId, session.sendSeq, envelope);
    session.sendSeq += 1;
    try {
      await this.ports.send(session.connectionId, batchFrame([makeEnvelope('secure.box', box)]));
      return true;
    } catch {
      this.onClosed(session.connectionId);
      return false;
    }
  }

  /** Closes a client's connection, as when it is revoked. */
  disconnectClient(clientId: string): void {
    const connectionId = this.connectionOfClient.get(clientId);
    if (connectionId === undefined) return;
    this.onClosed(connectionId);
    void this.ports.close(connectionId).catch(() => undefined);
  }

  /** Forgets every connection and session, as when the host stops. */
  reset(): void {
    for (const clientId of [...this.sessions.keys()]) this.dropSession(clientId);
    this.clientOfConnection.clear();
    this.connectionOfClient.clear();
  }

  hasSession(clientId: string): boolean {
    return this.sessions.has(clientId);
  }

  private async pair(connectionId: number, request: RemoteEnvelope): Promise<void> {
    this.pairing.add(connectionId);
    try {
      const { result, client } = await this.ports.pair(request.payload);
      if (client) this.bind(connectionId, client.id);
      const answer = makeEnvelope('pair.result', result, request.requestId ?? request.id);
      await this.ports.send(connectionId, batchFrame([answer])).catch(() => this.onClosed(connectionId));
    } finally {
      this.pairing.delete(connectionId);
    }
  }

  private hello(connectionId: number, payload: unknown): void {
    const hello = (payload ?? {}) as Record<string, unknown>;
    if (
      hello.algorithm !== SECURE_ALGORITHM ||
      typeof hello.sessionId !== 'string' ||
      hello.sessionId.length === 0 ||
      !publicKeyBytes(hello.publicKey) ||
      !publicKeyBytes(hello.ephemeralPublicKey)
    ) {
      return;
    }
    // A computer linked again after a revocation has both entries; the live one counts.
    const withKey = this.ports.clients().filter((candidate) => candidate.publicKey === hello.publicKey);
    const client = withKey.find((candidate) => candidate.status === 'active') ?? withKey[0];
    if (!client || client.status !== 'active' || !this.ports.allowsKind(client.clientKind)) {
      this.refuse(connectionId);
      return;
    }
    this.bind(connectionId, client.id);
    const identity = this.ports.identity();
    const ephemeral = generateKeyPair();
    const sessionId = hello.sessionId;
    const ownSide = { publicKey: identity.publicKey, ephemeralPublicKey: ephemeral.publicKey };
    let key: Uint8Array;
    try {
      key = deriveSessionKey({
        role: 'desktop',
        sessionId,
        own: { static: identity, ephemeral },
        ownSide,
        peerSide: { publicKey: hello.publicKey as string, ephemeralPublicKey: hello.ephemeralPublicKey as string },
      });
    } catch {
      this.refuse(connectionId);
      return;
    }
    const receiver = new BoxReceiver(
      key,
      sessionId,
      (envelope) => this.ports.handle(envelope, { role: 'mobile', deviceId: client.id }),
      () => this.failSession(client.id, connectionId),
    );
    this.sessions.set(client.id, { sessionId, key, connectionId, sendSeq: 0, receiver });
    const ready = makeEnvelope('secure.ready', { algorithm: SECURE_ALGORITHM, sessionId, ...ownSide });
    void this.ports.send(connectionId, batchFrame([ready])).catch(() => this.onClosed(connectionId));
  }

  private box(connectionId: number, payload: unknown): void {
    const clientId = this.clientOfConnection.get(connectionId);
    const session = clientId === undefined ? undefined : this.sessions.get(clientId);
    const box = readBox(payload);
    if (!session || session.connectionId !== connectionId || !box) return;
    session.receiver.receive(box);
  }

  /** A peer without a linked key hears only this and is disconnected. */
  private refuse(connectionId: number): void {
    logger.warn('desktop.remote.host', 'connection_refused', 'A computer that is not linked was refused', { connectionId });
    const clientId = this.clientOfConnection.get(connectionId);
    if (clientId !== undefined) this.onClosed(connectionId);
    const frame = batchFrame([makeEnvelope('error', { ...CLIENT_NOT_LINKED })]);
    void this.ports
      .send(connectionId, frame)
      .catch(() => undefined)
      .finally(() => void this.ports.close(connectionId).catch(() => undefined));
  }

  private failSession(clientId: string, connectionId: number): void {
    logger.warn('desktop.remote.host', 'session_failed', "A linked computer's secure session failed", { connectionId });
    this.dropSession(clientId);
    const frame = batchFrame([makeEnvelope('error', { ...SESSION_FAILED })]);
    void this.ports.send(connectionId, frame).catch(() => this.onClosed(connectionId));
  }

  private bind(connectionId: number, clientId: string): void {
    const older = this.connectionOfClient.get(clientId);
    if (older !== undefined && older !== connectionId) {
      logger.info('desktop.remote.host', 'connection_replaced', 'A linked computer connected again; its older connection is closed', {
        olderConnection: older,
        newerConnection: connectionId,
      });
      this.clientOfConnection.delete(older);
      void this.ports.close(older).catch(() => undefined);
    }
    const previousClient = this.clientOfConnection.get(connectionId);
    if (previousClient !== undefined && previousClient !== clientId) {
      this.connectionOfClient.delete(previousClient);
      this.dropSession(previousClient);
    }
    this.dropSession(clientId);
    this.clientOfConnection.set(connectionId, clientId);
    this.connectionOfClient.set(clientId, connectionId);
    void this.ports.trust(connectionId).catch(() => undefined);
  }

  private dropSession(clientId: string): void {
    const session = this.sessions.get(clientId);
    if (!session) return;
    session.receiver.dispose();
    this.sessions.delete(clientId);
    this.ports.ended(clientId);
  }
}
