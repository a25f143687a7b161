// The application's events for extensions: the last 100 are kept for `events.getRecent`, and each
// one goes to every runtime whose subscriptions match.
import type { ExtensionRecord } from '../../extension-records/records';
import { hasPermission } from './permission-check';
import type { ExtensionEvent } from './protocol';

const KEPT_EVENTS = 100;
/** Types published once per burst, with the latest data, this long after the burst's first. */
const COALESCED_TYPES = new Set(['composer.changed', 'messages.changed']);
export const COALESCE_MS = 16;

/** Event types only extensions holding a permission may see. */
const EVENT_PERMISSIONS: Readonly<Record<string, 'composer.read'>> = { 'composer.changed': 'composer.read' };

export function mayReceive(record: ExtensionRecord | null, type: string): boolean {
  const needed = EVENT_PERMISSIONS[type];
  return needed === undefined || hasPermission(record, needed);
}

export class ExtensionEventBuffer {
  private readonly events: ExtensionEvent[] = [];
  /** The data of each coalesced type waiting for its burst to end, read when it ends. */
  private readonly waiting = new Map<string, () => unknown>();

  constructor(private readonly deliver: (event: ExtensionEvent) => void) {}

  /** Publishes `type` at once, or, for a coalesced type, the latest data of its burst once the burst ends. */
  publishChange(type: string, data: () => unknown): void {
    if (!COALESCED_TYPES.has(type)) {
      this.publish(type, data());
      return;
    }
    const pending = this.waiting.has(type);
    this.waiting.set(type, data);
    if (pending) return;
    setTimeout(() => {
      const latest = this.waiting.get(type);
      this.waiting.delete(type);
      if (latest) this.publish(type, latest());
    }, COALESCE_MS);
  }

  publish(type: string, data: unknown, source = 'vesk'): ExtensionEvent {
    const event: ExtensionEvent = { type, source, data, timestamp: new Date().toISOString() };
    this.events.push(event);
    if (this.events.length > KEPT_EVENTS) this.events.shift();
    this.deliver(event);
    return event;
  }

  recent(): readonly ExtensionEvent[] {
    return this.events;
  }
}
