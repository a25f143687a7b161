// This computer's side of direct connections: the secure handshake with linked clients, sealed
// traffic to and from them, and the refusal of every other peer.
import { makeEnvelope } from '../remote-envelopes/envelope';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { logger } from '../lib/logger';
import { BoxReceiver, type ReceiveFailure } from './box-receiver';
import type { LinkedClient, PairResult } from './pairing';
import {
  SECURE_ALGORITHM,
  deriveSessionKey,
  generateKeyPair,
  isSessionId,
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

/** How long a client has, after its hello, to show with its first box that it holds its key. */
export const HANDSHAKE_PROOF_MS = 20_000;

interface Session {
  clientId: string;
  sessionId: string;
  key: Uint8Array;
  connectionId: number;
  sendSeq: number;
  receiver: BoxReceiver;
}

/** A session answered but not yet proven: anyone can name a linked client's public key. */
interface Handshake {
  session: Session;
  timer: ReturnType<typeof setTimeout>;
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
  /** Per connection, the handshake waiting for its first box. */
  private readonly handshakes = new Map<number, Handshake>();
  /** Connections this host has closed: what they send until the backend reports them closed is not read. */
  private readonly closing = new Set<number>();
  /** Connections whose linking request is being answered. */
  private readonly pairing = new Set<number>();

  constructor(private readonly ports: DirectHostPorts) {}

  onMessage(connectionId: number, data: string): void {
    // One linking request per frame and connection at a time, the others dropped: a peer that
    // does not read cannot make the host queue an answer for every envelope it sends.
    if (this.closing.has(connectionId)) return;
    let answering = this.pairing.has(connectionId);
    for (const envelope of frameEnvelopes(data)) {
      if (this.closing.has(connectionId)) return;
      if (envelope.type === 'pair.request') {
        if (!answering) void this.pair(connectionId, envelope);
        answering = true;
      } else if (envelope.type === 'secure.hello') this.hello(connectionId, envelope.payload);
      else if (envelope.type === 'secure.box') this.box(connectionId, envelope.payload);
    }
  }

  /** The backend's news that a connection closed. */
  onClosed(connectionId: number): void {
    this.closing.delete(connectionId);
    this.forget(connectionId);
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
      this.forget(session.connectionId);
      return false;
    }
  }

  /** Closes a client's connections, as when it is revoked. */
  disconnectClient(clientId: string): void {
    for (const [connectionId, { session }] of this.handshakes) {
      if (session.clientId === clientId) this.close(connectionId);
    }
    const connectionId = this.connectionOfClient.get(clientId);
    if (connectionId !== undefined) this.close(connectionId);
  }

  /** Forgets every connection and session, as when the host stops. */
  reset(): void {
    for (const connectionId of [...this.handshakes.keys()]) this.abandonHandshake(connectionId);
    for (const clientId of [...this.sessions.keys()]) this.dropSession(clientId);
    this.clientOfConnection.clear();
    this.connectionOfClient.clear();
    this.closing.clear();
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
      await this.ports.send(connectionId, batchFrame([answer])).catch(() => this.forget(connectionId));
    } finally {
      this.pairing.delete(connectionId);
    }
  }

  private hello(connectionId: number, payload: unknown): void {
    // One handshake per connection: a client starting over opens a new connection.
    if (this.handshakes.has(connectionId) || this.sessionOn(connectionId)) return;
    const hello = (payload ?? {}) as Record<string, unknown>;
    if (
      hello.algorithm !== SECURE_ALGORITHM ||
      !isSessionId(hello.sessionId) ||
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
      (envelope) => this.opened(session, envelope),
      (reason) => this.failSession(session, reason),
    );
    const session: Session = { clientId: client.id, sessionId, key, connectionId, sendSeq: 0, receiver };
    const timer = setTimeout(() => this.failSession(session, 'unproven'), HANDSHAKE_PROOF_MS);
    this.handshakes.set(connectionId, { session, timer });
    const ready = makeEnvelope('secure.ready', { algorithm: SECURE_ALGORITHM, sessionId, ...ownSide });
    void this.ports.send(connectionId, batchFrame([ready])).catch(() => this.forget(connectionId));
  }

  private box(connectionId: number, payload: unknown): void {
    const box = readBox(payload);
    if (!box) return;
    const pending = this.handshakes.get(connectionId)?.session;
    const session = pending?.sessionId === box.sessionId ? pending : this.sessionOn(connectionId);
    session?.receiver.receive(box);
  }

  /** The first opened box proves the handshake: its session takes the client's place. */
  private opened(session: Session, envelope: RemoteEnvelope): void {
    const pending = this.handshakes.get(session.connectionId);
    if (pending?.session === session) {
      clearTimeout(pending.timer);
      this.handshakes.delete(session.connectionId);
      this.bind(session.connectionId, session.clientId);
      this.sessions.set(session.clientId, session);
    }
    this.ports.handle(envelope, { role: 'mobile', deviceId: session.clientId });
  }

  /** The established session on a connection. */
  private sessionOn(connectionId: number): Session | undefined {
    const clientId = this.clientOfConnection.get(connectionId);
    const session = clientId === undefined ? undefined : this.sessions.get(clientId);
    return session?.connectionId === connectionId ? session : undefined;
  }

  /** A peer without a linked key hears only this and is disconnected. */
  private refuse(connectionId: number): void {
    logger.warn('desktop.remote.host', 'connection_refused', 'A computer that is not linked was refused', { connectionId });
    this.endConnection(connectionId, CLIENT_NOT_LINKED);
  }

  private failSession(session: Session, reason: ReceiveFailure | 'unproven'): void {
    const { connectionId } = session;
    if (this.handshakes.get(connectionId)?.session !== session && this.sessions.get(session.clientId) !== session) return;
    logger.warn('desktop.remote.host', 'session_failed', "A linked computer's secure session failed", { connectionId, reason });
    this.endConnection(connectionId, SESSION_FAILED);
  }

  /** Answers with `error`, then closes the connection. */
  private endConnection(connectionId: number, error: { code: string; message: string }): void {
    this.closing.add(connectionId);
    this.forget(connectionId);
    const frame = batchFrame([makeEnvelope('error', { ...error })]);
    void this.ports
      .send(connectionId, frame)
      .catch(() => undefined)
      .finally(() => void this.ports.close(connectionId).catch(() => undefined));
  }

  private close(connectionId: number): void {
    this.closing.add(connectionId);
    this.forget(connectionId);
    void this.ports.close(connectionId).catch(() => undefined);
  }

  /** Drops what the host keeps for a connection: its handshake, its binding and its session. */
  private forget(connectionId: number): void {
    this.abandonHandshake(connectionId);
    const clientId = this.clientOfConnection.get(connectionId);
    this.clientOfConnection.delete(connectionId);
    if (clientId === undefined || this.connectionOfClient.get(clientId) !== connectionId) return;
    this.connectionOfClient.delete(clientId);
    this.dropSession(clientId);
  }

  private abandonHandshake(connectionId: number): void {
    const pending = this.handshakes.get(connectionId);
    if (!pending) return;
    clearTimeout(pending.timer);
    pending.session.receiver.dispose();
    this.handshakes.delete(connectionId);
  }

  private bind(connectionId: number, clientId: string): void {
    const older = this.connectionOfClient.get(clientId);
    if (older !== undefined && older !== connectionId) {
      logger.info('desktop.remote.host', 'connection_replaced', 'A linked computer connected again; its older connection is closed', {
        olderConnection: older,
        newerConnection: connectionId,
      });
      this.close(older);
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
