// The application's events for extensions: the last 100 are kept for `events.getRecent`, and each
// one goes to every runtime whose subscriptions match.
import type { ExtensionRecord } from '../registry/records';
import { hasPermission } from './permission-check';
import type { ExtensionEvent } from './protocol';

const KEPT_EVENTS = 100;

/** Event types only extensions holding a permission may see. */
const EVENT_PERMISSIONS: Readonly<Record<string, 'composer.read'>> = { 'composer.changed': 'composer.read' };

export function mayReceive(record: ExtensionRecord | null, type: string): boolean {
  const needed = EVENT_PERMISSIONS[type];
  return needed === undefined || hasPermission(record, needed);
}

export class ExtensionEventBuffer {
  private readonly events: ExtensionEvent[] = [];

  constructor(private readonly deliver: (event: ExtensionEvent) => void) {}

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
