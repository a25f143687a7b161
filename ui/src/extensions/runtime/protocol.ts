// The messages between the window (the host) and an extension's worker.
import type { SerializedError } from '../../extension-records/errors';

export interface ExtensionEvent {
  type: string;
  source: string;
  data: unknown;
  timestamp: string;
}

export type HostToWorker =
  | { type: 'run-command'; id: string; command: string; args: unknown[] }
  | { type: 'run-lifecycle'; id: string; name: string; event: unknown }
  | { type: 'event'; event: ExtensionEvent }
  | { type: 'model-stream-event'; streamId: string; event: unknown }
  | { type: 'host-result'; id: string; value: unknown }
  | { type: 'host-error'; id: string; error: SerializedError }
  | { type: 'dispose' };

export type WorkerToHost =
  | { type: 'activated' }
  | { type: 'activation-error'; error: SerializedError }
  | { type: 'host-call'; id: string; path: string; args: unknown[] }
  | { type: 'runtime-result'; id: string; value: unknown }
  | { type: 'runtime-error'; id: string; error: SerializedError }
  | { type: 'lifecycle-result'; id: string; value: unknown }
  | { type: 'lifecycle-error'; id: string; error: SerializedError }
  /** The worker has handled one model stream event; the host may send another. */
  | { type: 'model-stream-ack'; streamId: string };

const WORKER_TYPES = new Set([
  'activated',
  'activation-error',
  'host-call',
  'runtime-result',
  'runtime-error',
  'lifecycle-result',
  'lifecycle-error',
  'model-stream-ack',
]);

/** A message of a known type with the fields its type needs; anything else is null. */
export function readWorkerMessage(data: unknown): WorkerToHost | null {
  if (typeof data !== 'object' || data === null) return null;
  const message = data as Record<string, unknown>;
  if (typeof message.type !== 'string' || !WORKER_TYPES.has(message.type)) return null;
  if (message.type === 'activated' || message.type === 'activation-error') return message as WorkerToHost;
  if (message.type === 'model-stream-ack') return typeof message.streamId === 'string' ? (message as WorkerToHost) : null;
  if (typeof message.id !== 'string') return null;
  if (message.type === 'host-call' && (typeof message.path !== 'string' || !Array.isArray(message.args))) return null;
  return message as WorkerToHost;
}
