// The text a teach session hands to `playbook_synthesis`: the captured messages with their tool
// calls, secrets in tool inputs replaced.
import { isJsonRecord } from '../lib/json-record';
import type { StoredMessage } from '../data/messages';
import type { ToolCallRecord } from '../data/tool-calls';
import { firstCodePoints } from '../lib/code-points';

/** A captured user or assistant message. */
export interface EvidenceMessage {
  id: string;
  sequence: number;
  role: 'user' | 'assistant';
  content: string;
  toolCalls: readonly ToolCallRecord[];
  createdAt: string;
}

export interface TeachContext {
  conversationTitle: string | null;
  workspacePath: string | null;
  providerName: string | null;
  model: string | null;
}

export const REDACTED_SECRET = '<redacted-secret>';

const MESSAGE_LIMIT = 1000;
const RESULT_LIMIT = 220;
const INPUT_TEXT_LIMIT = 160;
const SECRET_KEY = /token|secret|password|api_key|api-key|apikey|authorization|auth/i;

/** The first (limit − 3) characters and "..." when the text is longer than `limit`. */
export function cutText(text: string, limit: number): string {
  return firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit - 3)}...`;
}

/** Tool input with secret-named values replaced and texts cut. */
export function redactToolInput(value: unknown): unknown {
  if (typeof value === 'string') return cutText(value, INPUT_TEXT_LIMIT);
  if (Array.isArray(value)) return value.map(redactToolInput);
  if (!isJsonRecord(value)) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, entry]) => [
      key,
      SECRET_KEY.test(key) ? REDACTED_SECRET : redactToolInput(entry),
    ]),
  );
}

/** A tool result as text: a text as it is, anything else as JSON; empty when there is none. */
export function toolResultText(result: unknown): string {
  if (result === undefined || result === null) return '';
  return typeof result === 'string' ? result : JSON.stringify(result);
}

function toolCallLines(calls: readonly ToolCallRecord[]): string[] {
  if (calls.length === 0) return [];
  const lines = ['   Tool calls:'];
  calls.forEach((call, index) => {
    lines.push(`    ${index + 1}. ${call.name} [${call.status}]`);
    lines.push(`       input: ${JSON.stringify(redactToolInput(call.input))}`);
    const result = toolResultText(call.result);
    if (result) lines.push(`       result: ${JSON.stringify(cutText(result, RESULT_LIMIT))}`);
  });
  return lines;
}

export function teachEvidencePacket(
  context: TeachContext,
  messages: readonly EvidenceMessage[],
): string {
  const lines = [
    'Teach Session Evidence',
    `Conversation title: ${context.conversationTitle || 'Untitled chat'}`,
    `Workspace path: ${context.workspacePath || 'None'}`,
    `Provider: ${context.providerName || 'Unknown'}`,
    `Model: ${context.model || 'Unknown'}`,
    '',
    'Messages:',
  ];
  messages.forEach((message, index) => {
    lines.push(
      `${index + 1}. ${message.role.toUpperCase()}: ${cutText(message.content, MESSAGE_LIMIT)}`,
    );
    lines.push(...toolCallLines(message.toolCalls));
  });
  return lines.join('\n');
}

/** The user and assistant messages of a conversation, as evidence. */
export function evidenceMessagesOf(messages: readonly StoredMessage[]): EvidenceMessage[] {
  return messages.flatMap((message) =>
    message.role === 'user' || message.role === 'assistant'
      ? [
          {
            id: message.id,
            sequence: message.sequence,
            role: message.role,
            content: message.content,
            toolCalls: message.toolCalls ?? [],
            createdAt: message.createdAt,
          },
        ]
      : [],
  );
}
