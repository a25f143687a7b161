// Conversation rows as the context assembly reads them from the messages table.

/** One entry of a stored assistant row's `tool_calls`. */
export interface StoredToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
  status: 'pending' | 'executing' | 'completed' | 'failed' | string;
  result?: unknown;
  isError?: boolean;
  metadata?: Record<string, unknown> | null;
}

export interface ConversationRow {
  id: string;
  role: 'user' | 'assistant' | 'tool' | string;
  content: string;
  metadata: Record<string, unknown> | null;
  toolCalls: StoredToolCall[] | null;
}

/** Rows whose metadata says `excludeFromContext` never reach the model. */
export function isExcludedFromContext(row: Pick<ConversationRow, 'metadata'>): boolean {
  return row.metadata?.excludeFromContext === true;
}
