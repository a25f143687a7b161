// The messages the chat shows: built from stored rows, from turn drafts, and live from a turn.
import { isJsonRecord } from '../../lib/json-record';
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { StoredMessage } from '../../data/messages';
import { isToolCallRecord, type StoredToolCallStatus } from '../../data/tool-calls';
import { limitForDisplay } from '../../tools';

/** What a user message shows of Data Protection while its prompt is prepared. */
export type DataProtectionDisplayState = 'checking';

export type ToolCallStatus = StoredToolCallStatus;

export interface DisplayToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
  status: ToolCallStatus;
  result?: string;
  isError?: boolean;
  metadata?: Record<string, unknown>;
}

/** What an answer showed in order: text pieces and tool calls (by id). */
export type TimelineEntry = { kind: 'text'; text: string } | { kind: 'tool'; toolCallId: string };

export interface DisplayMessage {
  id: string;
  role: 'user' | 'assistant' | 'tool';
  content: string;
  createdAt: string;
  reasoning?: string;
  model?: string;
  providerName?: string;
  providerType?: string;
  durationMs?: number;
  cancelled?: boolean;
  memoryContext?: unknown;
  routedBy?: unknown;
  dataProtection?: unknown;
  /** Data Protection is still checking the prompt; nothing has been sent yet. */
  dataProtectionState?: DataProtectionDisplayState;
  contextScout?: unknown;
  keptInMemory?: boolean;
  contextCompactionSummary?: string;
  toolCalls?: DisplayToolCall[];
  timeline?: TimelineEntry[];
  /** The files sent with a user message, oldest first. */
  attachments?: readonly NewMessageAttachment[];
  /** Shown from a saved draft of a turn that never stored its answer. */
  fromDraft?: boolean;
}

function resultText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  return limitForDisplay(typeof value === 'string' ? value : JSON.stringify(value));
}

/** Stored or drafted tool calls with an id, a name, an object input and a known status. */
export function readToolCalls(value: unknown): DisplayToolCall[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isToolCallRecord).map((entry) => {
    const { id, name, input, status } = entry;
    const call: DisplayToolCall = { id, name, input, status };
    const result = resultText(entry.result);
    if (result !== undefined) call.result = result;
    if (typeof entry.isError === 'boolean') call.isError = entry.isError;
    if (isJsonRecord(entry.metadata)) call.metadata = entry.metadata;
    return call;
  });
}

/**
 * The order an answer was produced in, from its stored transcript: consecutive text pieces make
 * one entry; every tool use becomes a tool entry, with a completed call built from the block when
 * the row has no such call.
 */
export function timelineFromTranscript(
  transcript: unknown,
  calls: DisplayToolCall[],
): { timeline: TimelineEntry[]; calls: DisplayToolCall[] } | null {
  if (!Array.isArray(transcript)) return null;
  const timeline: TimelineEntry[] = [];
  const allCalls = [...calls];
  const addText = (text: string) => {
    if (text === '') return;
    const last = timeline[timeline.length - 1];
    if (last?.kind === 'text') last.text += text;
    else timeline.push({ kind: 'text', text });
  };
  for (const message of transcript) {
    if (!isJsonRecord(message) || message.role !== 'assistant') continue;
    if (typeof message.content === 'string') {
      addText(message.content);
      continue;
    }
    if (!Array.isArray(message.content)) continue;
    for (const block of message.content) {
      if (!isJsonRecord(block)) continue;
      if (block.type === 'text' && typeof block.text === 'string') addText(block.text);
      if (
        block.type === 'tool_use' &&
        typeof block.id === 'string' &&
        typeof block.name === 'string'
      ) {
        const id = block.id;
        if (!allCalls.some((call) => call.id === id)) {
          allCalls.push({
            id,
            name: block.name,
            input: isJsonRecord(block.input) ? block.input : {},
            status: 'completed',
          });
        }
        timeline.push({ kind: 'tool', toolCallId: id });
      }
    }
  }
  return { timeline, calls: allCalls };
}

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** One stored row as the chat shows it. */
export function displayMessageFromRow(row: StoredMessage): DisplayMessage {
  const metadata = row.metadata ?? {};
  const message: DisplayMessage = {
    id: row.id,
    role: row.role,
    content: row.content,
    createdAt: row.createdAt,
  };
  const reasoning = optionalText(metadata.reasoning);
  if (reasoning !== undefined) message.reasoning = reasoning;
  const model = optionalText(metadata.model);
  if (model !== undefined) message.model = model;
  const providerName = optionalText(metadata.providerName);
  if (providerName !== undefined) message.providerName = providerName;
  const providerType = optionalText(metadata.providerType);
  if (providerType !== undefined) message.providerType = providerType;
  if (typeof metadata.durationMs === 'number') message.durationMs = metadata.durationMs;
  if (metadata.cancelled === true) message.cancelled = true;
  for (const key of ['memoryContext', 'routedBy', 'dataProtection', 'contextScout'] as const) {
    if (metadata[key] !== undefined) message[key] = metadata[key];
  }
  if (metadata.keepInMemory === true || metadata.keepInMemoryPending === true)
    message.keptInMemory = true;
  if (metadata.messageType === 'context_compaction') message.contextCompactionSummary = row.content;
  const calls = readToolCalls(row.toolCalls);
  if (row.role === 'assistant') {
    const rebuilt = timelineFromTranscript(metadata.providerTranscript, calls);
    if (rebuilt) {
      message.timeline = rebuilt.timeline;
      if (rebuilt.calls.length > 0) message.toolCalls = rebuilt.calls;
    } else if (calls.length > 0) message.toolCalls = calls;
  } else if (calls.length > 0) message.toolCalls = calls;
  return message;
}

/** What a streaming turn saves so that a closed window still shows its partial answer. */
export interface TurnDraftPayload {
  assistantMessageId: string;
  userMessageId: string;
  content: string;
  reasoning?: string;
  toolCalls?: DisplayToolCall[];
  timeline?: TimelineEntry[];
  createdAt: string;
  model?: string;
  providerName?: string;
  providerType?: string;
  routedBy?: unknown;
}

/** The payload when it has the four required texts, else null. */
export function parseTurnDraft(text: string): TurnDraftPayload | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isJsonRecord(value)) return null;
  const { assistantMessageId, userMessageId, content, createdAt } = value;
  if (
    typeof assistantMessageId !== 'string' ||
    typeof userMessageId !== 'string' ||
    typeof content !== 'string' ||
    typeof createdAt !== 'string'
  ) {
    return null;
  }
  return value as unknown as TurnDraftPayload;
}

export function displayMessageFromDraft(draft: TurnDraftPayload): DisplayMessage {
  const message: DisplayMessage = {
    id: draft.assistantMessageId,
    role: 'assistant',
    content: draft.content,
    createdAt: draft.createdAt,
    fromDraft: true,
  };
  if (typeof draft.reasoning === 'string' && draft.reasoning !== '')
    message.reasoning = draft.reasoning;
  const calls = readToolCalls(draft.toolCalls);
  if (calls.length > 0) message.toolCalls = calls;
  if (Array.isArray(draft.timeline)) message.timeline = draft.timeline;
  if (typeof draft.model === 'string') message.model = draft.model;
  if (typeof draft.providerName === 'string') message.providerName = draft.providerName;
  if (typeof draft.providerType === 'string') message.providerType = draft.providerType;
  if (draft.routedBy !== undefined) message.routedBy = draft.routedBy;
  return message;
}
