// A playbook's run history against SQLite with the backend's tables: its runs in a chat found by
// their marked user messages, beside its scheduled runs.
import { describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { listPlaybookChatRuns, mergeHistory, playbookRunMark, type PlaybookHistoryEntry } from '../../src/playbooks/playbook-history';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

let next = 0;
async function chatRun(title: string, playbookId: string, answer: Record<string, unknown> | null) {
  const conversation = await createConversation({ title });
  await createMessageAtNextSequence({
    id: `m-${(next += 1)}`,
    conversationId: conversation.id,
    role: 'user',
    content: 'Run Playbook: Weekly Planner',
    metadata: playbookRunMark(playbookId),
  });
  if (answer) await createMessageAtNextSequence({ id: `m-${(next += 1)}`, conversationId: conversation.id, role: 'assistant', content: 'Planned', metadata: answer });
  return conversation;
}

describe("a playbook's run history", () => {
  it('lists the runs in a chat of that playbook alone, each with how its answer ended', async () => {
    await chatRun('Monday', 'pb-week', { model: 'fake-chat' });
    await chatRun('Tuesday', 'pb-week', { model: 'fake-chat', cancelled: true });
    await chatRun('Wednesday', 'pb-week', null);
    await chatRun('Other', 'pb-other', { model: 'fake-chat' });
    const stray = await createConversation({ title: 'Stray' });
    backend.sqlite.query("INSERT INTO messages (id, conversation_id, role, content, metadata, sequence) VALUES ('m-x', ?, 'user', 'x', 'playbookRun not json', 1)", [stray.id]);

    const runs = await listPlaybookChatRuns('pb-week', 20);

    expect(runs.map((run) => [run.label, run.status]).sort()).toEqual([
      ['Run in chat · Monday', 'completed'],
      ['Run in chat · Tuesday', 'cancelled'],
      ['Run in chat · Wednesday', 'running'],
    ]);
    expect(await listPlaybookChatRuns('pb-week', 1)).toHaveLength(1);
  });

  it('puts scheduled runs and chat runs in one list, newest first', () => {
    const entry = (id: string, at: string): PlaybookHistoryEntry => ({ id, label: id, status: 'completed', at, summary: null, error: null });
    const merged = mergeHistory(
      [entry('scheduled-old', '2026-01-01T09:00:00.000Z'), entry('scheduled-new', '2026-01-03T09:00:00.000Z')],
      [entry('chat', '2026-01-02T09:00:00.000Z')],
      2,
    );
    expect(merged.map((run) => run.id)).toEqual(['scheduled-new', 'chat']);
  });
});
