// Entries of a message's `tool_calls` list: readers keep only the well-formed ones.
import { isJsonRecord } from '../lib/json-record';

export type StoredToolCallStatus = 'pending' | 'executing' | 'completed' | 'failed';

/** One tool call as stored; `result`, `isError` and `metadata` are kept as they were written. */
export interface ToolCallRecord {
  id: string;
  name: string;
  input: Record<string, unknown>;
  status: StoredToolCallStatus;
  result?: unknown;
  isError?: unknown;
  metadata?: unknown;
}

const STATUSES: ReadonlySet<unknown> = new Set<StoredToolCallStatus>([
  'pending',
  'executing',
  'completed',
  'failed',
]);

/** A text `id` and `name`, an object `input` and one of the four statuses. */
export function isToolCallRecord(value: unknown): value is ToolCallRecord {
  return (
    isJsonRecord(value) &&
    typeof value.id === 'string' &&
    typeof value.name === 'string' &&
    isJsonRecord(value.input) &&
    STATUSES.has(value.status)
  );
}

/** The well-formed entries of a parsed `tool_calls` value; null when it is no list. */
export function readToolCallRecords(value: unknown): ToolCallRecord[] | null {
  return Array.isArray(value) ? value.filter(isToolCallRecord) : null;
}
