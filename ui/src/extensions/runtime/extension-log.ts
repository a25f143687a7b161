// An extension's log and activity lines, kept in settings, newest last, bounded.
import type { SettingsAccess } from './host-context';
import { ACTIVITY_ENTRY_LIMIT, LOG_ENTRY_LIMIT, LOG_MESSAGE_CHARACTERS } from './limits';
import { redact } from './redact';
import { firstCodePoints } from '../../lib/code-points';

export type LogLevel = 'debug' | 'info' | 'warn' | 'error';
export type LogSource = 'extension' | 'platform';

export interface ExtensionLogEntry {
  id: string;
  extensionId: string;
  level: LogLevel;
  source: LogSource;
  message: string;
  data: Record<string, unknown>;
  timestamp: string;
}

export const ACTIVITY_CATEGORIES = [
  'permission', 'contribution', 'ui', 'theme', 'settings', 'storage', 'secret', 'composer',
  'message', 'model', 'resource', 'network', 'clipboard', 'notification', 'job',
] as const;
export type ActivityCategory = (typeof ACTIVITY_CATEGORIES)[number];

export interface ExtensionActivityEntry {
  id: string;
  extensionId: string;
  category: ActivityCategory;
  action: string;
  summary: string;
  status: 'ok' | 'pending' | 'error';
  metadata: Record<string, unknown>;
  timestamp: string;
}

// Keys sit under the extension's own prefix, so removing the extension removes them.
export const logKey = (id: string) => `extensions.logs.v1.${encodeURIComponent(id)}:entries`;
export const activityKey = (id: string) => `extensions.activity.v1.${encodeURIComponent(id)}:entries`;

const randomPart = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');
const cutDots = (text: string, limit: number) =>
  firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit)}...`;
const cutEllipsis = (text: string, limit: number) =>
  firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit - 1)}…`;
const asObject = (value: unknown) =>
  (typeof value === 'object' && value !== null && !Array.isArray(value) ? value : {}) as Record<string, unknown>;

// Appends to one key run one after another: overlapping read-modify-writes would lose lines.
const writes = new Map<string, Promise<void>>();
// Told the key of every line written, so open views show it at once.
const hearers = new Set<(key: string) => void>();

// Extensions whose data is being deleted: their lines are dropped, so none lands after it.
const closed = new Set<string>();

/** Stops taking lines of `extensionId` and waits for those already being written. */
export async function closeLogs(extensionId: string): Promise<void> {
  closed.add(extensionId);
  await Promise.all([logKey(extensionId), activityKey(extensionId)].map((key) => writes.get(key)));
}

/** Takes lines of `extensionId` again: it was installed anew. */
export function openLogs(extensionId: string): void {
  closed.delete(extensionId);
}

function appendBounded<T>(settings: SettingsAccess, key: string, entry: T, limit: number): Promise<void> {
  const append = async () => {
    const current = (await settings.get<T[]>(key)) ?? [];
    await settings.set(key, [...current, entry].slice(-limit));
    for (const hear of hearers) hear(key);
  };
  const done = (writes.get(key) ?? Promise.resolve()).then(append, append);
  const settled = done.catch(() => {});
  writes.set(key, settled);
  void settled.then(() => {
    if (writes.get(key) === settled) writes.delete(key);
  });
  return done;
}

export async function readLogs(settings: SettingsAccess, extensionId: string): Promise<ExtensionLogEntry[]> {
  return (await settings.get<ExtensionLogEntry[]>(logKey(extensionId))) ?? [];
}

export async function readActivity(settings: SettingsAccess, extensionId: string): Promise<ExtensionActivityEntry[]> {
  return (await settings.get<ExtensionActivityEntry[]>(activityKey(extensionId))) ?? [];
}

export type LogArea = 'logs' | 'activity';

/** One line of the Logs or Activity view. */
export interface LogLine {
  id: string;
  timestamp: string;
  level: LogLevel | ExtensionActivityEntry['status'];
  text: string;
}

/** The newest `limit` lines of one area, newest first. */
export async function readLogLines(settings: SettingsAccess, extensionId: string, area: LogArea, limit = 50): Promise<LogLine[]> {
  const lines: LogLine[] =
    area === 'logs'
      ? (await readLogs(settings, extensionId)).map(({ id, timestamp, level, message }) => ({ id, timestamp, level, text: message }))
      : (await readActivity(settings, extensionId)).map(({ id, timestamp, status, summary }) => ({ id, timestamp, level: status, text: summary }));
  return lines.reverse().slice(0, limit);
}

/** Calls `listener` after each line written to the area of the extension; answers the stop. */
export function onLogLine(extensionId: string, area: LogArea, listener: () => void): () => void {
  const key = area === 'logs' ? logKey(extensionId) : activityKey(extensionId);
  const hear = (written: string) => {
    if (written === key) listener();
  };
  hearers.add(hear);
  return () => hearers.delete(hear);
}

/** Appends a log line; a failing write never fails what it records. */
export async function appendLog(
  settings: SettingsAccess,
  extensionId: string,
  line: { level?: LogLevel; source: LogSource; message: string; data?: unknown },
  now: Date,
): Promise<void> {
  const entry: ExtensionLogEntry = {
    id: `log:${now.getTime().toString(36)}:${randomPart()}`,
    extensionId,
    level: line.level ?? 'info',
    source: line.source,
    message: cutDots(line.message, LOG_MESSAGE_CHARACTERS),
    data: asObject(redact(line.data ?? {}, 1_000, cutDots)),
    timestamp: now.toISOString(),
  };
  if (closed.has(extensionId)) return;
  await appendBounded(settings, logKey(extensionId), entry, LOG_ENTRY_LIMIT).catch(() => {});
}

export async function appendActivity(
  settings: SettingsAccess,
  extensionId: string,
  line: { category: string; action: string; summary: string; status?: 'ok' | 'pending' | 'error'; metadata?: unknown },
  now: Date,
): Promise<void> {
  const category = (ACTIVITY_CATEGORIES as readonly string[]).includes(line.category) ? (line.category as ActivityCategory) : 'ui';
  const entry: ExtensionActivityEntry = {
    id: `activity:${now.getTime()}:${randomPart()}`,
    extensionId,
    category,
    action: cutEllipsis(line.action, 80),
    summary: cutEllipsis(line.summary, 300),
    status: line.status ?? 'ok',
    metadata: asObject(redact(line.metadata ?? {}, 500, cutEllipsis)),
    timestamp: now.toISOString(),
  };
  if (closed.has(extensionId)) return;
  await appendBounded(settings, activityKey(extensionId), entry, ACTIVITY_ENTRY_LIMIT).catch(() => {});
}
