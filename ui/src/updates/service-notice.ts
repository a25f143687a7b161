// The service update notice the maker publishes next to the update feed, and which of this
// installation's services it concerns.

export interface NoticeService {
  id: string;
  revision: number | null;
  latestVersion: string | null;
  note: string | null;
  name: string | null;
}

export interface ServiceUpdateNotice {
  revision: number;
  schemaVersion: number;
  publishedAt: string | null;
  note: string | null;
  services: NoticeService[];
}

export type TargetSource = 'managed' | 'computer_use' | 'context_saver';

/** A service the notice can apply to. */
export interface UpdateTarget {
  source: TargetSource;
  id: string;
  name: string;
  group: string;
  aliases: string[];
  installed: boolean;
  canUpdate: boolean;
  currentVersion: string | null;
}

export interface MatchedTarget extends UpdateTarget {
  hasUpdate: boolean;
  latestVersion: string | null;
  note: string | null;
}

export const NOTICE_PATH = '/app/latest/service-updates.json';
export const DISMISSED_REVISION_KEY = 'vesk-tarn.service-updates.dismissed-revision';

type Fields = Record<string, unknown>;

function text(fields: Fields, ...keys: string[]): string | null {
  for (const key of keys) {
    const value = fields[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

function positive(fields: Fields, ...keys: string[]): number | null {
  for (const key of keys) {
    const value = fields[key];
    if (typeof value === 'number' && Number.isInteger(value) && value > 0) return value;
  }
  return null;
}

function isFields(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readService(entry: unknown): NoticeService | null {
  if (!isFields(entry)) return null;
  const id = text(entry, 'id', 'serviceId', 'service_id');
  if (!id) return null;
  return {
    id,
    revision: positive(entry, 'revision'),
    latestVersion: text(entry, 'latestVersion', 'latest_version'),
    note: text(entry, 'note'),
    name: text(entry, 'name', 'displayName', 'display_name'),
  };
}

/** The notice in a fetched document, or null when it has no revision. */
export function readServiceUpdateNotice(document: unknown): ServiceUpdateNotice | null {
  if (!isFields(document)) return null;
  const revision = positive(document, 'revision');
  if (revision === null) return null;
  const entries = document.services ?? document.targets;
  return {
    revision,
    schemaVersion: positive(document, 'schemaVersion', 'schema_version') ?? 1,
    publishedAt: text(document, 'publishedAt', 'published_at'),
    note: text(document, 'note', 'notes'),
    services: Array.isArray(entries)
      ? entries.map(readService).filter((service): service is NoticeService => service !== null)
      : [],
  };
}

export function normalizeServiceId(id: string): string {
  return id.trim().toLowerCase().replace(/[\s_]+/g, '-');
}

/** Each target with what the notice says of it; without a services list, every target matches. */
export function matchTargets(notice: ServiceUpdateNotice, targets: UpdateTarget[]): MatchedTarget[] {
  return targets.map((target) => {
    const names = new Set([target.id, ...target.aliases].map(normalizeServiceId));
    const entry =
      notice.services.length === 0
        ? null
        : notice.services.find((service) => names.has(normalizeServiceId(service.id)));
    const matched = notice.services.length === 0 || entry !== undefined;
    const latestVersion = entry?.latestVersion ?? null;
    return {
      ...target,
      name: entry?.name ?? target.name,
      latestVersion,
      note: entry?.note ?? notice.note,
      hasUpdate:
        matched && target.installed && (latestVersion === null || target.currentVersion !== latestVersion),
    };
  });
}

export function noticeIsShown(notice: ServiceUpdateNotice, matched: MatchedTarget[], dismissed: number): boolean {
  return notice.revision > dismissed && matched.some((target) => target.installed && target.canUpdate && target.hasUpdate);
}

export function readDismissedRevision(stored: string | null): number {
  const value = Number(stored);
  return Number.isInteger(value) && value > 0 ? value : 0;
}

/** "0.1 to 0.2", "Version 0.1", "Latest 0.2", or null when neither is known. */
export function targetVersionText(current: string | null, latest: string | null): string | null {
  if (current && latest && current !== latest) return `${current} to ${latest}`;
  if (current) return `Version ${current}`;
  if (latest) return `Latest ${latest}`;
  return null;
}
