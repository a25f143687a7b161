// The `history_fetch` tool: the messages of an earlier chat around a message, or its latest ones.
import {
  type ChatHistoryFetchRequest,
  type ChatHistoryWindow,
  fetchChatHistory,
} from '../../data/chat-history';
import { errorMessage } from '../../lib/backend';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import { field, isoTime, readInput, wholeNumber } from './tool-input';

/** The tool input as a fetch request, or the error text for the model. */
export function readHistoryFetchInput(input: unknown): ChatHistoryFetchRequest | string {
  const object = readInput(input);
  if (!object) return 'History fetch requires a request.';
  const chatId = field(object, 'chat_id', 'chatId');
  if (typeof chatId !== 'string' || chatId.trim() === '') return 'History fetch requires a chat_id.';
  const messageId = field(object, 'message_id', 'messageId');
  const request: ChatHistoryFetchRequest = {
    conversationId: chatId.trim(),
    before: wholeNumber(field(object, 'before'), 4, 0, 49),
    after: wholeNumber(field(object, 'after'), 4, 0, 49),
    limit: wholeNumber(field(object, 'limit'), 9, 1, 50),
    includeSummaries: field(object, 'include_summaries', 'includeSummaries') !== false,
    maxCharsPerMessage: wholeNumber(
      field(object, 'max_chars_per_message', 'maxCharsPerMessage'),
      4000,
      1,
      12_000,
    ),
  };
  if (typeof messageId === 'string' && messageId.trim() !== '') request.messageId = messageId.trim();
  return request;
}

const indented = (text: string) =>
  text
    .split('\n')
    .map((line) => `     ${line}`)
    .join('\n');

/** The text the model reads. */
export function formatHistoryFetch(window: ChatHistoryWindow): string {
  const lines = [
    `Chat: ${window.conversationTitle}`,
    `chat_id: ${window.conversationId}`,
    `updated: ${isoTime(window.conversationUpdatedAt)}`,
  ];
  if (window.anchorMessageId) lines.push(`anchor_message_id: ${window.anchorMessageId}`);
  lines.push('', `Messages (${window.messages.length}):`);
  window.messages.forEach((message, index) => {
    const source = message.sourceKind === 'summary' ? 'summary' : `${message.role} message`;
    lines.push(
      '',
      `${index + 1}. ${source} ${isoTime(message.messageCreatedAt)}`,
      `   message_id: ${message.messageId}`,
      `   sequence: ${message.messageSequence}`,
      `   content_length: ${message.contentLength}${message.truncated ? ' (truncated)' : ''}`,
      '   content:',
      indented(message.content),
    );
  });
  return lines.join('\n');
}

export type HistoryFetcher = (request: ChatHistoryFetchRequest) => Promise<ChatHistoryWindow>;

export async function runHistoryFetch(
  call: ToolCall,
  fetch: HistoryFetcher = fetchChatHistory,
): Promise<ToolCallResult> {
  const request = readHistoryFetchInput(call.input);
  if (typeof request === 'string') return { toolCallId: call.id, content: request, isError: true };
  try {
    const window = await fetch(request);
    return {
      toolCallId: call.id,
      content: formatHistoryFetch(window),
      isError: false,
      metadata: {
        historyFetch: {
          chatId: window.conversationId,
          messageId: window.anchorMessageId,
          messageCount: window.messages.length,
        },
      },
    };
  } catch (error) {
    return {
      toolCallId: call.id,
      content: `History fetch failed: ${errorMessage(error)}`,
      isError: true,
    };
  }
}

export function historyFetchTool(fetch?: HistoryFetcher): BuiltinToolRegistration {
  return {
    name: TOOL.history_fetch,
    backendCommands: ['chat_history_fetch'],
    execute: (call) => runHistoryFetch(call, fetch),
  };
}
