// This computer as the client of another computer's host: the secure handshake (with the host
// key pinned at linking, or confirmed by the user the first time), the hello both apps exchange,
// and requests matched to their answers over the sealed session.
import { makeEnvelope } from '../remote-envelopes/envelope';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { isJsonRecord } from '../lib/json-record';
import { BoxReceiver, type ReceiveFailure } from './box-receiver';
import { startClientHandshake } from './client-handshake';
import { openFailure, type ClientConnection, type ClientTransport } from './client-transport';
import { batchFrame, frameEnvelopes } from './direct-host';
import { securityFingerprint } from './fingerprint';
import type { RemoteChannel } from './remote-channel';
import { RemoteComputerError } from './remote-error';
import { readBox, sealEnvelope, type KeyPair } from './secure-session';

export const HANDSHAKE_TIMEOUT_MS = 20_000;
export const REQUEST_TIMEOUT_MS = 30_000;

export type SecureClientStatus = 'connecting' | 'verifying_host' | 'connected';

export interface SecureClientOptions {
  transport: ClientTransport;
  /** The websocket URL of the host. */
  url: string;
  identity: KeyPair;
  /** The host key saved when linking; without it the user confirms the host's fingerprint. */
  pinnedHostKey?: string | null;
  clientName: string;
  confirmHost?(hostPublicKey: string, fingerprint: string): Promise<boolean>;
  onStatus?(status: SecureClientStatus): void;
  /** The session ended after it was ready. */
  onClose?(failure: RemoteComputerError): void;
  handshakeTimeoutMs?: number;
}

const NOT_IN_TIME = 'The host computer did not answer in time.';
const failure = (code: string, message: string) => new RemoteComputerError(code, message);

let requestCounter = 0;
/** "client-<milliseconds in base 36>-<counter>". */
export function newRequestId(): string {
  requestCounter += 1;
  return `client-${Date.now().toString(36)}-${requestCounter}`;
}

/** A plain `error` envelope during the handshake, as the client reports it. */
function handshakeRefusal(payload: unknown): RemoteComputerError {
  const error = isJsonRecord(payload) ? payload : {};
  const code = error.code === 'desktop_offline' ? 'source_offline' : error.code === 'client_revoked' ? 'client_revoked' : 'session_failed';
  const message = typeof error.message === 'string' && error.message ? error.message : 'The host computer rejected the connection.';
  return failure(code, message);
}

function isHostHello(envelope: RemoteEnvelope): boolean {
  if (envelope.type !== 'host.hello' || !isJsonRecord(envelope.payload)) return false;
  const { protocolVersion, workspace } = envelope.payload;
  return protocolVersion === 1 && isJsonRecord(workspace) && workspace.kind === 'personal';
}

interface Pending {
  answers: readonly string[];
  resolve(envelope: RemoteEnvelope): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export class SecureClient implements RemoteChannel {
  private connection: ClientConnection | null = null;
  private receiver: BoxReceiver | null = null;
  private key: Uint8Array | null = null;
  private sessionId = '';
  private sendSeq = 0;
  private ready = false;
  private ended = false;
  private readonly pending = new Map<string, Pending>();
  private readonly listeners = new Set<(envelope: RemoteEnvelope) => void>();
  private handshakeStep: { resolve(payload: unknown): void; reject(error: RemoteComputerError): void } | null = null;
  /** The host key the user confirmed after the connection had closed. */
  private confirmedLate: string | null = null;
  hostPublicKey = '';

  private constructor(private readonly options: SecureClientOptions) {}

  /** Connects, verifies the host and exchanges the hello; rejects with the failure the user sees. */
  static async connect(options: SecureClientOptions): Promise<SecureClient> {
    const client = new SecureClient(options);
    try {
      await client.handshake();
    } catch (error) {
      client.end(null);
      // The host gives up on a handshake that is not completed in time; a host key the user
      // confirmed meanwhile is pinned for a new one.
      if (client.confirmedLate) return SecureClient.connect({ ...options, pinnedHostKey: client.confirmedLate });
      throw error;
    }
    return client;
  }

  get isConnected(): boolean {
    return this.ready && !this.ended;
  }

  request(type: string, payload: unknown, answers: readonly string[], timeoutMs = REQUEST_TIMEOUT_MS): Promise<RemoteEnvelope> {
    const requestId = newRequestId();
    return new Promise<RemoteEnvelope>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(requestId);
        reject(failure('request_timeout', NOT_IN_TIME));
      }, timeoutMs);
      this.pending.set(requestId, { answers, resolve, reject, timer });
      this.seal(makeEnvelope(type, payload, requestId)).catch((error: unknown) => {
        clearTimeout(timer);
        this.pending.delete(requestId);
        reject(error instanceof Error ? error : new Error(String(error)));
      });
    });
  }

  send(type: string, payload: unknown): Promise<void> {
    return this.seal(makeEnvelope(type, payload));
  }

  subscribe(listener: (envelope: RemoteEnvelope) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Ends the session without reporting a failure. */
  close(): void {
    this.end(null);
  }

  private async handshake(): Promise<void> {
    const { options } = this;
    options.onStatus?.('connecting');
    const handshake = startClientHandshake(options.identity, options.pinnedHostKey ?? undefined);
    this.sessionId = handshake.sessionId;
    const readyPayload = new Promise<unknown>((resolve, reject) => (this.handshakeStep = { resolve, reject }));
    try {
      this.connection = await options.transport.open(options.url, {
        message: (data) => this.onFrame(data),
        closed: () => this.onTransportClosed(),
      });
    } catch (error) {
      throw openFailure(error);
    }
    await this.connection.send(batchFrame([handshake.hello])).catch(() => {
      throw failure('source_unreachable', 'The connection closed before the secure session was ready.');
    });
    const payload = await withTimeout(readyPayload, options.handshakeTimeoutMs ?? HANDSHAKE_TIMEOUT_MS, () =>
      failure('request_timeout', NOT_IN_TIME),
    );
    this.handshakeStep = null;
    const hostKey = isJsonRecord(payload) && typeof payload.publicKey === 'string' ? payload.publicKey : '';
    if (options.pinnedHostKey && hostKey !== options.pinnedHostKey) {
      throw failure(
        'host_identity_mismatch',
        "This computer's identity has changed. Remove it and link it again if you trust it.",
      );
    }
    if (!options.pinnedHostKey) {
      options.onStatus?.('verifying_host');
      const confirmed = (await options.confirmHost?.(hostKey, securityFingerprint(hostKey))) ?? false;
      if (!confirmed) throw failure('host_identity_unconfirmed', "The computer's identity wasn't confirmed.");
      if (this.ended) {
        this.confirmedLate = hostKey;
        throw failure('source_unreachable', 'The connection closed before the secure session was ready.');
      }
    }
    let key: Uint8Array;
    try {
      key = handshake.accept(payload);
    } catch (error) {
      throw failure('session_failed', error instanceof Error ? error.message : String(error));
    }
    this.key = key;
    this.hostPublicKey = hostKey;
    this.receiver = new BoxReceiver(key, this.sessionId, (envelope) => this.deliver(envelope), (reason) => this.lost(reason));
    const hello = await this.request(
      'client.hello',
      { clientKind: 'desktop', protocolVersion: 1, clientName: options.clientName, capabilities: [] },
      ['host.hello'],
    );
    if (!isHostHello(hello)) {
      throw failure('host_version_incompatible', "The host computer is running an app version this computer can't talk to.");
    }
    this.ready = true;
    options.onStatus?.('connected');
  }

  private onFrame(data: string): void {
    for (const envelope of frameEnvelopes(data)) {
      if (envelope.type === 'secure.ready') {
        const payload = envelope.payload;
        if (this.handshakeStep && isJsonRecord(payload) && payload.sessionId === this.sessionId) {
          this.handshakeStep.resolve(payload);
        }
      } else if (envelope.type === 'secure.box') {
        const box = readBox(envelope.payload);
        if (box) this.receiver?.receive(box);
      } else if (envelope.type === 'error') {
        this.plainError(envelope.payload);
      }
    }
  }

  private plainError(payload: unknown): void {
    if (this.handshakeStep) {
      this.handshakeStep.reject(handshakeRefusal(payload));
      return;
    }
    const code = isJsonRecord(payload) ? payload.code : undefined;
    if (code !== 'session_failed' && code !== 'client_revoked') return;
    const refusal = handshakeRefusal(payload);
    if (!this.ready) this.rejectPending(refusal);
    this.end(refusal);
  }

  private deliver(envelope: RemoteEnvelope): void {
    const pending = envelope.requestId ? this.pending.get(envelope.requestId) : undefined;
    if (pending && (envelope.type === 'error' || pending.answers.includes(envelope.type))) {
      clearTimeout(pending.timer);
      this.pending.delete(envelope.requestId!);
      pending.resolve(envelope);
      return;
    }
    for (const listener of [...this.listeners]) listener(envelope);
  }

  private lost(reason: ReceiveFailure): void {
    const message =
      reason === 'lost'
        ? 'The secure session lost messages. Reconnect to continue.'
        : 'The secure session could not be verified. Reconnect to continue.';
    const error = failure('session_failed', message);
    this.rejectPending(error);
    this.end(error);
  }

  private onTransportClosed(): void {
    if (this.ended) return;
    if (!this.ready) {
      const error = failure('source_unreachable', 'The connection closed before the secure session was ready.');
      this.handshakeStep?.reject(error);
      this.rejectPending(error);
      this.end(null);
      return;
    }
    this.end(failure('source_offline', 'The connection closed.'));
  }

  private async seal(envelope: RemoteEnvelope): Promise<void> {
    if (!this.key || !this.connection || this.ended) throw failure('source_offline', 'The connection closed.');
    const box = sealEnvelope(this.key, this.sessionId, this.sendSeq, envelope);
    this.sendSeq += 1;
    await this.connection.send(batchFrame([makeEnvelope('secure.box', box)]));
  }

  private rejectPending(error: Error): void {
    for (const [id, pending] of this.pending) {
      clearTimeout(pending.timer);
      pending.reject(error);
      this.pending.delete(id);
    }
  }

  private end(reported: RemoteComputerError | null): void {
    if (this.ended) return;
    const wasReady = this.ready;
    this.ended = true;
    this.receiver?.dispose();
    this.rejectPending(reported ?? failure('source_offline', 'The connection closed.'));
    this.connection?.close();
    if (wasReady && reported) this.options.onClose?.(reported);
  }
}

function withTimeout<T>(work: Promise<T>, ms: number, timeout: () => Error): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(timeout()), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
