// Stored conversation rows turned into the neutral messages a provider receives.
import { isJsonRecord } from '../../lib/json-record';
import type {
  ContentBlock,
  ImageBlock,
  ModelMessage,
  TextBlock,
  ToolResultBlock,
} from '../../models/adapters/types';
import { pruneOldToolResults } from '../context/prune-tool-results';
import type { ConversationRow, StoredToolCall } from '../../data/stored-rows';

/** What a user row's attachments add: a text suffix and the blocks of its images. */
export interface AttachmentExpansion {
  textSuffix?: string;
  blocks?: (TextBlock | ImageBlock)[];
}

export interface ProviderMessagesInput {
  rows: readonly ConversationRow[];
  promptBudgetTokens?: number;
  calibrationFactor?: number | null;
  expansions?: ReadonlyMap<string, AttachmentExpansion>;
  /** Sent instead of the last user message's stored text. */
  modelInput?: string;
}

function userText(row: ConversationRow): string {
  const protection = row.metadata?.dataProtection;
  if (
    isJsonRecord(protection) &&
    protection.applied === true &&
    typeof protection.redactedContent === 'string'
  ) {
    return protection.redactedContent;
  }
  return row.content;
}

function userMessage(text: string, expansion: AttachmentExpansion | undefined): ModelMessage {
  const suffix = expansion?.textSuffix ?? '';
  const kept = text.trimEnd();
  const full = suffix === '' ? text : kept === '' ? suffix : `${kept}\n\n${suffix}`;
  const blocks = expansion?.blocks ?? [];
  if (blocks.length === 0) return { role: 'user', content: full };
  const content: ContentBlock[] = full.trim() === '' ? [] : [{ type: 'text', text: full }];
  return { role: 'user', content: [...content, ...blocks] };
}

function isValidImage(block: Record<string, unknown>): boolean {
  const source = block.source;
  return (
    isJsonRecord(source) &&
    source.type === 'base64' &&
    typeof source.media_type === 'string' &&
    typeof source.data === 'string'
  );
}

function isValidResultContent(content: unknown): boolean {
  if (typeof content === 'string') return true;
  return (
    Array.isArray(content) &&
    content.every(
      (part) =>
        isJsonRecord(part) &&
        ((part.type === 'text' && typeof part.text === 'string') ||
          (part.type === 'image' && isValidImage(part))),
    )
  );
}

function isValidBlock(block: unknown, role: string, knownCalls: Set<string>): boolean {
  if (!isJsonRecord(block)) return false;
  switch (block.type) {
    case 'text':
      return typeof block.text === 'string';
    case 'image':
      return isValidImage(block);
    case 'tool_use':
      if (role !== 'assistant' || typeof block.id !== 'string' || typeof block.name !== 'string')
        return false;
      if (!isJsonRecord(block.input)) return false;
      knownCalls.add(block.id);
      return true;
    case 'tool_result':
      return (
        role === 'user' &&
        typeof block.tool_use_id === 'string' &&
        knownCalls.has(block.tool_use_id) &&
        isValidResultContent(block.content) &&
        (block.is_error === undefined || typeof block.is_error === 'boolean')
      );
    default:
      return false;
  }
}

/** The stored transcript when every message and block is well formed, else null. */
export function readTranscript(value: unknown): ModelMessage[] | null {
  if (!Array.isArray(value) || value.length === 0) return null;
  const knownCalls = new Set<string>();
  for (const message of value) {
    if (!isJsonRecord(message) || (message.role !== 'user' && message.role !== 'assistant'))
      return null;
    const { content } = message;
    if (typeof content === 'string') continue;
    if (
      !Array.isArray(content) ||
      !content.every((block) => isValidBlock(block, message.role as string, knownCalls))
    ) {
      return null;
    }
  }
  return value as ModelMessage[];
}

const hasStringResult = (call: StoredToolCall) =>
  (call.status === 'completed' || call.status === 'failed') && typeof call.result === 'string';

function resultBlock(call: StoredToolCall): ToolResultBlock {
  return {
    type: 'tool_result',
    tool_use_id: call.id,
    content: call.result as string,
    is_error: call.isError ?? call.status === 'failed',
  };
}

/** The transcript with results for calls it left unanswered, or null when they cannot be filled. */
function completeTranscript(
  transcript: ModelMessage[],
  calls: readonly StoredToolCall[],
): ModelMessage[] | null {
  const answered = new Set<string>();
  for (const message of transcript) {
    if (typeof message.content === 'string') continue;
    for (const block of message.content)
      if (block.type === 'tool_result') answered.add(block.tool_use_id);
  }
  let firstOpen = -1;
  const missing: string[] = [];
  transcript.forEach((message, index) => {
    if (typeof message.content === 'string') return;
    for (const block of message.content) {
      if (block.type === 'tool_use' && !answered.has(block.id)) {
        if (firstOpen < 0) firstOpen = index;
        missing.push(block.id);
      }
    }
  });
  if (missing.length === 0) return transcript;
  if (transcript.slice(firstOpen + 1).some((message) => message.role === 'assistant')) return null;
  const stored = missing.map((id) => calls.find((call) => call.id === id));
  if (!stored.every((call): call is StoredToolCall => call !== undefined && hasStringResult(call)))
    return null;
  return [...transcript, { role: 'user', content: stored.map(resultBlock) }];
}

function assistantMessages(row: ConversationRow): ModelMessage[] {
  const calls = row.toolCalls ?? [];
  const transcript = readTranscript(row.metadata?.providerTranscript);
  if (transcript) {
    const completed = completeTranscript(transcript, calls);
    return completed ?? [{ role: 'assistant', content: row.content }];
  }
  if (calls.length > 0 && calls.every(hasStringResult)) {
    const content: ContentBlock[] =
      row.content.trim() === '' ? [] : [{ type: 'text', text: row.content }];
    for (const call of calls)
      content.push({ type: 'tool_use', id: call.id, name: call.name, input: call.input ?? {} });
    return [
      { role: 'assistant', content },
      { role: 'user', content: calls.map(resultBlock) },
    ];
  }
  return [{ role: 'assistant', content: row.content }];
}

/** The messages of one row. */
export function rowMessages(row: ConversationRow, expansion?: AttachmentExpansion): ModelMessage[] {
  if (row.role === 'user') return [userMessage(userText(row), expansion)];
  if (row.role === 'tool') return [{ role: 'user', content: row.content }];
  return assistantMessages(row);
}

/**
 * The provider messages of the context rows, with the model input in place of the last user
 * message when it differs, pruned (two user turns protected) when a budget is given.
 */
export function buildProviderMessages(input: ProviderMessagesInput): ModelMessage[] {
  let messages = input.rows.flatMap((row) => rowMessages(row, input.expansions?.get(row.id)));
  const lastUserRow = [...input.rows].reverse().find((row) => row.role === 'user');
  const last = messages[messages.length - 1];
  if (
    input.modelInput !== undefined &&
    lastUserRow &&
    last?.role === 'user' &&
    input.modelInput !== lastUserRow.content
  ) {
    messages = [
      ...messages.slice(0, -1),
      userMessage(input.modelInput, input.expansions?.get(lastUserRow.id)),
    ];
  }
  if (input.promptBudgetTokens === undefined) return messages;
  return pruneOldToolResults(messages, {
    promptBudgetTokens: input.promptBudgetTokens,
    calibrationFactor: input.calibrationFactor,
  }).messages;
}
