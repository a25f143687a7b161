// Envelopes to phones: replies with their source and target, the answer size limit, and lists
// filled within a byte budget.
import { createId } from '../data/ids';
import type { RemoteEnvelope } from './relay-commands';

export const MAX_REPLY_BYTES = 47_104;
export const RESPONSE_TOO_LARGE = {
  code: 'response_too_large',
  message: 'This is too much to send to your phone at once.',
} as const;
/** The source device id of replies to a directly linked client when no relay desktop is known. */
export const DIRECT_HOST_DEVICE_ID = 'direct-host';

/** What a handler answers: the request it answers and the device it goes to. */
export interface RemoteReply {
  type: string;
  requestId?: string;
  deviceId: string;
  payload: unknown;
}

const encoder = new TextEncoder();

/** The UTF-8 size of a value's JSON text. */
export function jsonBytes(value: unknown): number {
  return encoder.encode(JSON.stringify(value) ?? '').length;
}

export function makeEnvelope(type: string, payload: unknown, requestId?: string): RemoteEnvelope {
  const envelope: RemoteEnvelope = { v: 1, id: createId(), type, ts: Date.now(), payload };
  if (requestId) envelope.requestId = requestId;
  return envelope;
}

/**
 * The envelope of a reply, or null when it cannot go: no source is known, or it is an error that
 * is itself too large. An oversized answer becomes a "response_too_large" error.
 */
export function replyEnvelope(reply: RemoteReply, sourceDeviceId: string | null): RemoteEnvelope | null {
  if (!sourceDeviceId) return null;
  const address = (type: string, payload: unknown): RemoteEnvelope => ({
    ...makeEnvelope(type, payload, reply.requestId),
    source: { role: 'desktop', deviceId: sourceDeviceId },
    target: { role: 'mobile', deviceId: reply.deviceId },
  });
  const envelope = address(reply.type, reply.payload);
  if (jsonBytes(envelope) <= MAX_REPLY_BYTES) return envelope;
  if (reply.type === 'error') return null;
  return address('error', { ...RESPONSE_TOO_LARGE });
}

/** The leading items whose list JSON stays within `budget` bytes (brackets 2, each item its size + 1). */
export function fitList<T>(items: readonly T[], budget: number): T[] {
  const kept: T[] = [];
  let used = 2;
  for (const item of items) {
    used += jsonBytes(item) + 1;
    if (used > budget) break;
    kept.push(item);
  }
  return kept;
}

export const SHORTENED_NOTICE =
  '[Shortened for your phone. Open this chat on your computer to see the rest.]';
export const MAX_TURN_CONTENT_BYTES = 32_768;

/** A long answer keeps its end behind the notice, cut 256 characters or more at a time. */
export function shortenAnswer(content: string): string {
  if (encoder.encode(content).length <= MAX_TURN_CONTENT_BYTES) return content;
  let kept = content;
  let shortened = `${SHORTENED_NOTICE}\n\n${kept}`;
  while (encoder.encode(shortened).length > MAX_TURN_CONTENT_BYTES && kept.length > 0) {
    const excess = encoder.encode(shortened).length - MAX_TURN_CONTENT_BYTES;
    kept = kept.slice(Math.max(256, excess));
    shortened = `${SHORTENED_NOTICE}\n\n${kept}`;
  }
  return shortened;
}

/** A stored message's text as a phone gets it: at most 12,000 characters, then the notice. */
export function shortenMessage(content: string): string {
  return content.length > 12_000 ? `${content.slice(0, 12_000)}\n\n${SHORTENED_NOTICE}` : content;
}
