// Stored conversation rows as the prompt builders read them.

import type { ConversationRow } from '../../src/data/stored-rows';

/** A row with no metadata and no tool calls unless `extra` gives them. */
export const conversationRow = (
  id: string,
  role: string,
  content: string,
  extra: Partial<ConversationRow> = {},
): ConversationRow => ({
  id,
  role,
  content,
  metadata: null,
  toolCalls: null,
  ...extra,
});
