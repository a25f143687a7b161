// The forms a phone gets of a turn's tool calls, its task list and a message's attachments.
import type { SessionTask } from '../data/session-tasks';
import type { StoredMessageAttachment } from '../data/message-attachments';
import { firstCodePoints } from '../lib/code-points';
import { jsonBytes } from './envelope';
import { webSourcesOfMetadata } from './web-source-groups';

export interface PlanTaskSummary {
  id: string;
  title: string;
  status: string;
  detail: string | null;
}

const MAX_TOOL_JSON_BYTES = 8_192;
const CUT_TOOL_CHARS = 4_096;

/** The unfinished tasks of a session as a phone shows them; [] once every task is completed. */
export function summarizePlanTasks(tasks: readonly SessionTask[]): PlanTaskSummary[] {
  if (tasks.every((task) => task.status === 'completed')) return [];
  return tasks.map(({ id, title, status, detail }) => ({ id, title, status, detail }));
}

function cutForPhone(value: unknown): unknown {
  if (value === undefined || jsonBytes(value) <= MAX_TOOL_JSON_BYTES) return value;
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return `${firstCodePoints(text, CUT_TOOL_CHARS)}…`;
}

/** A tool call as a phone gets it; long inputs and results are cut. */
export function phoneToolCall(call: {
  id: string;
  name: string;
  status?: string;
  input?: unknown;
  result?: unknown;
  isError?: boolean;
  metadata?: unknown;
}): Record<string, unknown> {
  const sent: Record<string, unknown> = { id: call.id, name: call.name, status: call.status ?? 'pending' };
  if (call.input !== undefined) sent.input = cutForPhone(call.input);
  if (call.result !== undefined) sent.result = cutForPhone(call.result);
  if (call.isError !== undefined) sent.isError = call.isError;
  const sources = webSourcesOfMetadata(call.metadata);
  if (sources) sent.metadata = { webSources: sources };
  return sent;
}

/** An attachment as a phone lists it. */
export function attachmentSummary(
  attachment: Pick<StoredMessageAttachment, 'id' | 'kind' | 'filename' | 'sizeBytes'> & { mimeType?: string | null },
) {
  const { id, kind, filename, mimeType, sizeBytes } = attachment;
  return { id, kind, filename, mimeType: mimeType ?? null, sizeBytes };
}
