// The interface's diagnostic records, written to the application log by the backend.
import { invoke } from './backend';
import { firstCodePoints } from './code-points';
import type { AppLogEntry, LogLevel } from './log-entry';

export type LogContext = Record<string, unknown>;

const redactedKeys = new Set([
  'authorization',
  'token',
  'secret',
  'apikey',
  'api_key',
  'password',
  'content',
  'prompt',
  'message',
  'text',
  'recoverykey',
  'recovery_key',
  'rootkey',
  'root_key',
  'deviceprivatekey',
  'device_private_key',
  'privatekey',
  'private_key',
  'deviceenvelope',
  'device_envelope',
  'recoveryenvelope',
  'recovery_envelope',
  'cookie',
]);

const maxTextLength = 8000;

function cutText(text: string): string {
  const kept = firstCodePoints(text, maxTextLength);
  return kept === text ? text : `${kept}…`;
}

/** How a thrown value goes into a log context. */
export function describeError(error: unknown): Record<string, unknown> {
  if (error instanceof Error) {
    return { name: error.name, message: cutText(error.message), stack: cutText(error.stack ?? '') };
  }
  return { value: sanitizeLogValue(error) };
}

/** A copy of `value` with sensitive keys redacted, errors described and long texts cut. */
export function sanitizeLogValue(value: unknown): unknown {
  if (typeof value === 'string') return cutText(value);
  if (value instanceof Error) return describeError(value);
  if (Array.isArray(value)) return value.map(sanitizeLogValue);
  if (value !== null && typeof value === 'object') {
    const copy: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) {
      copy[key] = redactedKeys.has(key.toLowerCase()) ? '[REDACTED]' : sanitizeLogValue(inner);
    }
    return copy;
  }
  return value;
}

/** Where code that is handed its logging writes records: `logEvent` in the app. */
export type LogWriter = (
  level: LogLevel,
  target: string,
  event: string,
  message: string,
  context?: LogContext,
) => void;

/** How long records gather before they go to the backend together, in one message. */
export const LOG_BATCH_DELAY_MS = 250;
const LOG_BATCH_LIMIT = 200;

let gathered: AppLogEntry[] = [];
let batchTimer: ReturnType<typeof setTimeout> | null = null;

/** Sends the gathered records now; a failing log call is ignored. */
export function flushLogRecords(): void {
  if (batchTimer !== null) clearTimeout(batchTimer);
  batchTimer = null;
  const entries = gathered;
  gathered = [];
  if (entries.length === 0) return;
  try {
    invoke('app_log_events', { entries }).catch(() => undefined);
  } catch {
    // No bridge in this page: nowhere to log to.
  }
}

if (typeof window !== 'undefined') window.addEventListener('pagehide', flushLogRecords);

/** Gathers one record; it is sent with the others of the next moment, and nothing waits for it. */
export function logEvent(
  level: LogLevel,
  target: string,
  event: string,
  message: string,
  context: LogContext = {},
): void {
  gathered.push({ level, target, event, message, context: sanitizeLogValue(context) });
  if (gathered.length >= LOG_BATCH_LIMIT) flushLogRecords();
  else batchTimer ??= setTimeout(flushLogRecords, LOG_BATCH_DELAY_MS);
}

export const logger = {
  info: (target: string, event: string, message: string, context?: LogContext) =>
    logEvent('INFO', target, event, message, context),
  warn: (target: string, event: string, message: string, context?: LogContext) =>
    logEvent('WARN', target, event, message, context),
  error: (target: string, event: string, message: string, context?: LogContext) =>
    logEvent('ERROR', target, event, message, context),
};
