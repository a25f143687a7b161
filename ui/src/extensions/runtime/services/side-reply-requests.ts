// A side reply an extension asks for: the question, the chat it is beside, and a short history.
import { invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

export const SIDE_REPLY_HISTORY_ENTRIES = 16;
export const SIDE_REPLY_ENTRY_CHARACTERS = 1_200;
export const SIDE_REPLY_HISTORY_CHARACTERS = 8_000;

export interface SideReplyAsk {
  question: string;
  conversationId?: string;
  /** Oldest first. */
  history: { role: 'user' | 'assistant'; content: string }[];
  metadata?: Record<string, unknown>;
}

/** The newest user and assistant entries that fit the limits, oldest first. */
function readHistory(raw: unknown): SideReplyAsk['history'] {
  if (!Array.isArray(raw)) return [];
  const kept: SideReplyAsk['history'] = [];
  let total = 0;
  for (let index = raw.length - 1; index >= 0 && kept.length < SIDE_REPLY_HISTORY_ENTRIES; index -= 1) {
    const entry = raw[index];
    if (!isPlainObject(entry) || (entry.role !== 'user' && entry.role !== 'assistant') || typeof entry.content !== 'string') continue;
    const content = entry.content.slice(0, SIDE_REPLY_ENTRY_CHARACTERS);
    if (total + content.length > SIDE_REPLY_HISTORY_CHARACTERS) break;
    total += content.length;
    kept.push({ role: entry.role, content });
  }
  return kept.reverse();
}

export function readSideReplyRequest(raw: unknown): SideReplyAsk {
  const input = typeof raw === 'string' ? { question: raw } : isPlainObject(raw) ? raw : {};
  const question = typeof input.question === 'string' ? input.question.trim() : '';
  if (question === '') throw invalidArgument('Ask a question to start Side Chat.', { field: 'question' });
  const conversationId = typeof input.conversationId === 'string' && input.conversationId.trim() !== '' ? input.conversationId.trim() : undefined;
  return {
    question,
    ...(conversationId ? { conversationId } : {}),
    history: readHistory(input.history),
    ...(isPlainObject(input.metadata) ? { metadata: input.metadata } : {}),
  };
}
