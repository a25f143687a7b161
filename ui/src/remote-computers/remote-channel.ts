// What a connected remote computer offers its screens once the secure session is up: requests
// that wait for one of their answer types (or `error`), and the envelopes nobody waits for.
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';

export interface RemoteChannel {
  /**
   * Sends `type` with a new request id and resolves with the first envelope answering it whose
   * type is in `answers` or is "error"; rejects with "request_timeout" after `timeoutMs`
   * (30 s by default).
   */
  request(type: string, payload: unknown, answers: readonly string[], timeoutMs?: number): Promise<RemoteEnvelope>;
  /** Sends an envelope that expects no answer. */
  send(type: string, payload: unknown): Promise<void>;
  /** Envelopes that answer no pending request; returns the function that stops listening. */
  subscribe(listener: (envelope: RemoteEnvelope) => void): () => void;
}
