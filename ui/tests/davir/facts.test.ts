// Davir's facts read from the real tables: a chat's newest summary among its sources, failed
// runs whose provider is gone, pending folder candidates, and sources that fail counted empty.
import { describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { buildBriefing } from '../../src/davir/briefing';
import { gatherFacts } from '../../src/davir/facts';
import { BUILT_IN_PRESETS, createCustomPreset, CUSTOM_PRESETS_STORAGE_KEY } from '../../src/mission-control/presets';
import { davirDb } from '../../src/davir/tables';
import { createScheduledJobDispatch } from '../../src/tasks/dispatches';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { providerRecord } from '../support/provider-records';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

describe('gathering facts', () => {
  it('reads chats with their newest summary, runs, candidates, and counts failing sources as empty', async () => {
    const chat = await createConversation({ title: 'Budget' });
    await createMessageAtNextSequence({ id: 'm1', conversationId: chat.id, role: 'user', content: 'First' });
    await createMessageAtNextSequence({ id: 'm2', conversationId: chat.id, role: 'assistant', content: 'Second' });
    backend.sqlite.query(
      `INSERT INTO working_briefs (id, conversation_id, state_json, updated_at)
       VALUES ('b1', ?, '{"summary":"Older brief summary"}', '2026-01-01T00:00:00.000Z')`,
      [chat.id],
    );
    backend.sqlite.query(`UPDATE sessions SET state_json = ?, updated_at = '2026-01-01T00:00:00.000Z' WHERE id = ?`, [
      JSON.stringify({ compactionHistory: [{ createdAt: '2026-03-01T00:00:00.000Z', summary: 'Newest compaction' }] }),
      chat.id,
    ]);
    backend.sqlite.run(`INSERT INTO chat_folders (id, name) VALUES ('f1', 'Garden')`);
    backend.sqlite.query(
      `INSERT INTO folder_memory_candidates (id, folder_id, source_conversation_id, kind, value)
       VALUES ('c1', 'f1', ?, 'fact', 'Roses need water')`,
      [chat.id],
    );
    const job = await saveScheduledJob({
      label: 'Digest',
      jobKind: 'prompt',
      resourceKind: 'task',
      trigger: { kind: 'manual' },
      payload: { taskType: 'prompt', prompt: 'x', providerId: 'p', model: 'm' },
    });
    for (const [id, providerId, now] of [
      ['gone', 'retired', '2026-05-01T08:00:00.000Z'],
      ['kept', 'p', '2026-05-01T09:00:00.000Z'],
    ] as const) {
      await createScheduledJobDispatch({
        id,
        jobId: job.id,
        label: 'Digest',
        jobKind: 'prompt',
        payload: { taskType: 'prompt', providerId },
        scheduledFor: now,
        status: 'failed',
        completedAt: now,
        error: 'x',
      });
    }
    // The skills and the search index are asked for through commands the fake backend lacks.
    const facts = await gatherFacts(await davirDb(), [providerRecord()], null);
    expect(facts.conversations).toEqual([
      expect.objectContaining({ id: chat.id, title: 'Budget', messageCount: 2, latestMessage: 'Second', latestSummary: 'Newest compaction' }),
    ]);
    expect(Object.fromEntries(facts.dispatches.map((run) => [run.id, run.failureKind]))).toEqual({
      gone: 'provider_unavailable',
      kept: null,
    });
    expect(facts.candidates).toEqual([
      expect.objectContaining({ id: 'c1', folderName: 'Garden', value: 'Roses need water', sourceTitle: 'Budget' }),
    ]);
    expect(facts.search).toBeNull();
    expect(facts.assets.filter((asset) => asset.kind === 'skill')).toEqual([]);
  });
});

describe('the Task Force as workflow assets', () => {
  it('offers the built-in and saved presets, and repeated work that fits one points to the Task Force', async () => {
    const auditor = createCustomPreset({ name: 'Release auditor', role: 'Audits the release checklist.', promptStarter: 'Audit it.' });
    localStorage.setItem(CUSTOM_PRESETS_STORAGE_KEY, JSON.stringify([auditor]));
    try {
      for (const [title, at] of [
        ['Release checklist audit', '2026-05-01T08:00:00.000Z'],
        ['Release checklist audit again', '2026-05-01T09:00:00.000Z'],
      ] as const) {
        const chat = await createConversation({ title });
        await createMessageAtNextSequence({ id: `${chat.id}-m`, conversationId: chat.id, role: 'user', content: 'Audit the release checklist' });
        backend.sqlite.query('UPDATE conversations SET created_at = $1, updated_at = $1 WHERE id = $2', [at, chat.id]);
      }
      const facts = await gatherFacts(await davirDb(), [providerRecord()], null);
      const presets = facts.assets.filter((asset) => asset.kind === 'task_force_item');
      expect(presets.map((asset) => asset.name)).toEqual([...BUILT_IN_PRESETS.map((preset) => preset.name), 'Release auditor']);
      expect(presets.at(-1)).toEqual({ kind: 'task_force_item', id: auditor.id, name: 'Release auditor', text: 'Audits the release checklist.' });

      const briefing = buildBriefing(facts, 'week', new Date('2026-05-02T09:00:00.000Z'));
      const card = briefing.cards.find((entry) => entry.id.startsWith('workflow:'));
      expect(card).toMatchObject({
        reason: 'It may fit Release auditor.',
        body: 'Seen 2 times in the last 30 days. The closest existing item is a Task Force item.',
        action: { kind: 'open_task_force', targetId: auditor.id, targetView: 'settings' },
      });
    } finally {
      localStorage.removeItem(CUSTOM_PRESETS_STORAGE_KEY);
    }
  });
});
