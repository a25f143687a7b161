// Compaction on request against a real SQLite with the backend's chat tables and a scripted model.
import { describe, expect, it } from 'vitest';
import { runManualContextCompaction } from '../../../src/agent/session/manual-compaction';
import { createConversation } from '../../../src/data/conversations';
import { createId } from '../../../src/data/ids';
import { createMessageAtNextSequence } from '../../../src/data/messages';
import { useChatBackend } from '../../support/chat-db';
import { done, hangAfter, ScriptedAdapter, text } from '../../support/scripted-adapter';
import { sessionTurnDeps, testBudget, testProvider } from '../../support/session-turn-deps';

const provider = testProvider('p1', 'Test provider');
const backend = useChatBackend();

async function chatWith(messages: [role: 'user' | 'assistant', content: string][]) {
  const chat = await createConversation({ providerId: provider.id, model: 'test-model' });
  for (const [role, content] of messages) {
    await createMessageAtNextSequence({
      id: createId(),
      conversationId: chat.id,
      role,
      content,
      metadata: null,
    });
  }
  return chat;
}

function compact(conversationId: string, adapter: ScriptedAdapter, signal?: AbortSignal) {
  return runManualContextCompaction(
    { conversationId, providerConfig: provider, model: 'test-model', signal },
    sessionTurnDeps({ [provider.id]: adapter }),
  );
}

const rows = () =>
  backend.sqlite
    .query('SELECT role, content, metadata FROM messages ORDER BY sequence')
    .map((row) => ({
      role: row.role,
      content: row.content,
      metadata: row.metadata === null ? null : JSON.parse(String(row.metadata)),
    }));
const sessionState = (id: string) =>
  JSON.parse(
    String(backend.sqlite.query('SELECT state_json FROM sessions WHERE id = $1', [id])[0]?.state_json),
  );

const THREE_TURNS: [role: 'user' | 'assistant', content: string][] = [
  ['user', 'Fix the parser'],
  ['assistant', 'The parser is fixed.'],
  ['user', 'Now the tests'],
  ['assistant', 'Tests pass.'],
  ['user', 'Thanks'],
  ['assistant', 'Welcome.'],
];

describe('compaction on request', () => {
  it('summarises everything before the last two exchanges far below the threshold', async () => {
    const chat = await chatWith(THREE_TURNS);
    const adapter = new ScriptedAdapter([[text('The parser was fixed.'), done()]]);
    const result = await compact(chat.id, adapter);

    expect(result).toMatchObject({
      sessionId: chat.id,
      compacted: true,
      summary: 'The parser was fixed.',
      skippedReason: null,
      promptBudgetTokens: testBudget.promptBudgetTokens,
      compactAtTokens: testBudget.compactAtTokens,
      liveMessageCount: 4,
    });
    expect(result.estimatedPromptTokens).toBeLessThan(testBudget.compactAtTokens);
    expect(result.historyEntry).toMatchObject({
      trigger: 'manual',
      placement: 'manual',
      sourceMessageCount: 6,
      compactedMessageCount: 2,
      retainedMessageCount: 4,
    });
    expect(result.inlineMessage).toMatchObject({
      content: 'The parser was fixed.',
      placement: 'manual',
    });
    // The model read the two older rows only.
    const asked = JSON.stringify(adapter.requests[0]!.messages);
    expect(asked).toContain('Fix the parser');
    expect(asked).not.toContain('Now the tests');

    expect(rows()).toEqual([
      { role: 'user', content: 'Fix the parser', metadata: { excludeFromContext: true } },
      { role: 'assistant', content: 'The parser is fixed.', metadata: { excludeFromContext: true } },
      { role: 'user', content: 'Now the tests', metadata: null },
      { role: 'assistant', content: 'Tests pass.', metadata: null },
      { role: 'user', content: 'Thanks', metadata: null },
      { role: 'assistant', content: 'Welcome.', metadata: null },
      {
        role: 'assistant',
        content: 'The parser was fixed.',
        metadata: { excludeFromContext: true, messageType: 'context_compaction' },
      },
    ]);
    const state = sessionState(chat.id);
    expect(state.contextSummary).toBe('The parser was fixed.');
    expect(state.compactionHistory).toHaveLength(1);
    expect(state.promptUsage).toMatchObject({
      estimatedPromptTokens: result.estimatedPromptTokens,
      liveMessageCount: 4,
      promptBudgetTokens: testBudget.promptBudgetTokens,
    });
  });

  it('leaves a chat of two exchanges unchanged', async () => {
    const chat = await chatWith(THREE_TURNS.slice(0, 4));
    const adapter = new ScriptedAdapter([]);
    const result = await compact(chat.id, adapter);

    expect(result).toMatchObject({
      compacted: false,
      skippedReason: 'no_eligible_messages',
      inlineMessage: null,
      liveMessageCount: 4,
    });
    expect(adapter.requests).toHaveLength(0);
    expect(rows().map((row) => row.metadata)).toEqual([null, null, null, null]);
    // The usage is refreshed all the same.
    expect(sessionState(chat.id).promptUsage).toMatchObject({ liveMessageCount: 4 });
  });

  it('stops with the chat unchanged when cancelled while the summary is written', async () => {
    const chat = await chatWith(THREE_TURNS);
    const controller = new AbortController();
    const adapter = new ScriptedAdapter([hangAfter([], () => controller.abort())]);

    await expect(compact(chat.id, adapter, controller.signal)).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(rows().map((row) => row.metadata)).toEqual([null, null, null, null, null, null]);
    expect(sessionState(chat.id).contextSummary ?? null).toBeNull();
  });
});
