// The shapes of connected-app triggers: subscription health and the events providers report.
export const HEALTH_STATUSES = ['ready', 'needs_setup', 'auth_expired', 'rate_limited', 'failing', 'paused'] as const;
export type HealthStatus = (typeof HEALTH_STATUSES)[number];

export interface TriggerHealth {
  status: HealthStatus;
  checkedAt: string;
  message?: string;
  retryAfter?: string;
}

export interface TriggerEvent {
  providerId: string;
  triggerId: string;
  subscriptionId: string;
  dedupeKey: string;
  occurredAt: string;
  receivedAt?: string;
  title: string;
  summary?: string;
  source?: { label: string; url?: string };
  data: Record<string, unknown>;
  links?: { label: string; url: string }[];
}

export const MAX_EVENT_BYTES = 65_536;
export const MAX_EVENTS_PER_CHECK = 25;
const MAX_LINKS = 10;

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isTime = (value: string) => value !== '' && !Number.isNaN(Date.parse(value));

/** A stored or reported health; an unknown status reads as none. */
export function readHealth(raw: unknown, now = new Date()): TriggerHealth | null {
  if (!isObject(raw)) return null;
  const status = HEALTH_STATUSES.find((candidate) => candidate === raw.status);
  if (!status) return null;
  const message = text(raw.message);
  const retryAfter = text(raw.retryAfter);
  return {
    status,
    checkedAt: text(raw.checkedAt) || now.toISOString(),
    ...(message ? { message } : {}),
    ...(retryAfter ? { retryAfter } : {}),
  };
}

/** A reported event with its texts trimmed; null when a required field is missing. */
export function readTriggerEvent(raw: unknown): TriggerEvent | null {
  if (!isObject(raw) || !isObject(raw.data)) return null;
  const [providerId, triggerId, subscriptionId, dedupeKey, title] = [
    raw.providerId,
    raw.triggerId,
    raw.subscriptionId,
    raw.dedupeKey,
    raw.title,
  ].map(text);
  const occurredAt = text(raw.occurredAt);
  if (!providerId || !triggerId || !subscriptionId || !dedupeKey || !title || !isTime(occurredAt)) return null;
  const receivedAt = text(raw.receivedAt);
  if (receivedAt && !isTime(receivedAt)) return null;
  const summary = text(raw.summary);
  const sourceLabel = isObject(raw.source) ? text(raw.source.label) : '';
  const sourceUrl = isObject(raw.source) ? text(raw.source.url) : '';
  const links = (Array.isArray(raw.links) ? raw.links : [])
    .filter(isObject)
    .map((link) => ({ label: text(link.label), url: text(link.url) }))
    .filter((link) => link.label && link.url)
    .slice(0, MAX_LINKS);
  return {
    providerId,
    triggerId,
    subscriptionId,
    dedupeKey,
    occurredAt,
    ...(receivedAt ? { receivedAt } : {}),
    title,
    ...(summary ? { summary } : {}),
    ...(sourceLabel ? { source: { label: sourceLabel, ...(sourceUrl ? { url: sourceUrl } : {}) } } : {}),
    data: raw.data,
    ...(links.length ? { links } : {}),
  };
}

/** What a task screen says about a subscription that is not ready; null when it is. */
export function healthMessage(health: TriggerHealth | null, providerName: string): string | null {
  if (!health || health.status === 'ready') return null;
  const app = providerName.trim() || 'This app';
  switch (health.status) {
    case 'needs_setup':
    case 'auth_expired':
      return `${app} access needs review.`;
    case 'rate_limited':
      return `${app} is limiting this task. Vesk will try again later.`;
    case 'paused':
      return 'This task is paused because its trigger is unavailable.';
    case 'failing':
      return health.message ?? `${app} could not check this event.`;
    default:
      return health.message ?? `${app} needs attention.`;
  }
}
