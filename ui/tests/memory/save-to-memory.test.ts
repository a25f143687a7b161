// Saving a working brief into a memory pack against SQLite with the backend's tables and a
// scripted provider: which pack it lands in, how revisions merge, what a failure leaves, and
// what a turn carries once a mounted pack is deleted.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runChatSessionTurn } from '../../src/agent/session/session-turn';
import { createConversation } from '../../src/data/conversations';
import { createId } from '../../src/data/ids';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { listMemoryBankMounts } from '../../src/memory/memory-mounts';
import { archiveMemoryPackById, deleteMemoryPackById, listMemoryBankPacks, listPackRevisionHistory } from '../../src/memory/memory-packs';
import { normaliseMemoryPackState } from '../../src/memory/pack-state';
import { MEMORY_PACK_REVISION_SYSTEM_PROMPT } from '../../src/memory/pack-revision-task';
import type { ReconcilerDeps } from '../../src/memory/reconciler';
import { mergePackRevision } from '../../src/memory/revision-merge';
import {
  briefHasUnsavedChanges,
  NO_SAVE_MODEL_ERROR,
  saveConversationToMemory,
  TARGET_PACK_ARCHIVED,
  TARGET_PACK_MISSING,
} from '../../src/memory/save-to-memory';
import { readConversationBrief } from '../../src/memory/working-briefs';
import { useChatBackend } from '../support/chat-db';
import { done, ScriptedAdapter, text, type ScriptedResponse } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

const backend = useChatBackend();
const provider = testProvider('p1');
const models = { providers: [provider] };

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => backend.sqlite.run('DELETE FROM memory_pack_fts'));

const json = (value: unknown): ScriptedResponse => [text(`\`\`\`json\n${JSON.stringify(value)}\n\`\`\``), done()];

function depsWith(responses: ScriptedResponse[]) {
  const adapter = new ScriptedAdapter(responses);
  const deps: ReconcilerDeps = {
    modelTasks: {
      createAdapter: () => adapter,
      startModelRequest: () => ({ recordUsage: async () => undefined, finish: () => undefined }),
    },
    assignmentSettings: { get: async () => null, set: async () => undefined },
  };
  return { adapter, deps };
}

async function chatSaying(title: string, content: string) {
  const conversation = await createConversation({ title, providerId: 'p1', model: 'm1' });
  await createMessageAtNextSequence({ id: createId(), conversationId: conversation.id, role: 'user', content });
  await createMessageAtNextSequence({ id: createId(), conversationId: conversation.id, role: 'assistant', content: 'Noted.' });
  return conversation;
}

const BRIEF = { summary: 'Release planning.', facts: [{ key: 'Region', value: 'eu-west' }] };
const REVISION = {
  durable_summary: 'Release planning.',
  facts: [{ key: 'Region', value: 'eu-west', status: 'current' }],
  open_tasks: [{ title: 'Write the notes', status: 'open' }],
  tags: ['release'],
};

describe('saving a conversation to memory', () => {
  it('creates a pack mounted on the conversation, then writes revision 2 into the same pack', async () => {
    const chat = await chatSaying('Release plan', 'We ship the release to eu-west first.');
    const { adapter, deps } = depsWith([json(BRIEF), json(REVISION)]);
    const first = await saveConversationToMemory(chat.id, models, deps);
    expect(first.pack).toMatchObject({ title: 'Release plan', source_conversation_id: chat.id });
    expect(first.pack.current_revision).toMatchObject({ revision_number: 1, revision_reason: 'save-to-memory' });
    expect(first.brief).toMatchObject({ linked_pack_id: first.pack.id, last_saved_to_pack_message_sequence: 2 });
    expect(briefHasUnsavedChanges(first.brief)).toBe(false);
    expect(adapter.requests[1]!.systemPrompt).toBe(MEMORY_PACK_REVISION_SYSTEM_PROMPT);
    expect(adapter.requests[1]!.messages[0]!.content).toContain('Create the next durable memory revision for "Release plan".');
    expect((await listMemoryBankMounts({ packId: first.pack.id })).map((mount) => mount.owner_id)).toEqual([chat.id]);

    await createMessageAtNextSequence({ id: createId(), conversationId: chat.id, role: 'user', content: 'Move it to us-east instead.' });
    const second = depsWith([
      json({ ...BRIEF, facts: [{ key: 'Region', value: 'us-east' }] }),
      json({ ...REVISION, facts: [{ key: 'Region', value: 'us-east' }], open_tasks: [] }),
    ]);
    const saved = await saveConversationToMemory(chat.id, models, second.deps);
    expect(saved.pack.id).toBe(first.pack.id);
    expect(saved.pack.current_revision).toMatchObject({ revision_number: 2, revision_reason: 'update-memory' });
    expect(second.adapter.requests[1]!.messages[0]!.content).toContain('Existing latest durable revision:');
    const state = saved.pack.current_revision!.state;
    expect(state.facts.map((fact) => [fact.value, fact.status])).toEqual([
      ['eu-west', 'superseded'],
      ['us-east', 'current'],
    ]);
    expect(state.open_tasks.map((task) => [task.title, task.status])).toEqual([['Write the notes', 'resolved']]);

    const forced = depsWith([json(REVISION)]);
    const fresh = await saveConversationToMemory(chat.id, models, forced.deps, { forceNewPack: true });
    expect(fresh.pack.id).not.toBe(first.pack.id);
    expect((await listMemoryBankPacks()).length).toBe(2);
  });

  it.each([
    ['a missing target pack', async () => ({ targetPackId: 'gone' }), TARGET_PACK_MISSING],
    [
      'an archived target pack',
      async () => {
        const { deps } = depsWith([json(BRIEF), json(REVISION)]);
        const other = await chatSaying('Other', 'Another durable plan for the archive.');
        const { pack } = await saveConversationToMemory(other.id, models, deps);
        await archiveMemoryPackById(pack.id);
        return { targetPackId: pack.id };
      },
      TARGET_PACK_ARCHIVED,
    ],
  ])('refuses %s and writes no revision', async (_name, target, error) => {
    const chat = await chatSaying('Plan', 'We ship the release to eu-west first.');
    const chosen = await target();
    const before = backend.sqlite.query('SELECT id FROM memory_pack_revisions').length;
    const { deps } = depsWith([json(BRIEF)]);
    await expect(saveConversationToMemory(chat.id, models, deps, chosen)).rejects.toThrow(error);
    expect(backend.sqlite.query('SELECT id FROM memory_pack_revisions').length).toBe(before);
    expect(await listMemoryBankMounts({ ownerId: chat.id })).toEqual([]);
  });

  it('writes no pack when the revision answer is not JSON or no model is known', async () => {
    const chat = await chatSaying('Plan', 'We ship the release to eu-west first.');
    const { deps } = depsWith([json(BRIEF), [text('I saved it for you.'), done()]]);
    await expect(saveConversationToMemory(chat.id, models, deps)).rejects.toThrow('Model did not return JSON.');
    expect(await listMemoryBankPacks()).toEqual([]);
    expect((await readConversationBrief(chat.id))?.linked_pack_id).toBeNull();

    const bare = await createConversation({});
    await expect(saveConversationToMemory(bare.id, { providers: [] }, depsWith([]).deps)).rejects.toThrow(
      'Choose a provider and model before reconciling memory.',
    );
    await expect(saveConversationToMemory('nope', models, deps)).rejects.toThrow('Conversation not found.');
    expect(NO_SAVE_MODEL_ERROR).toBe('Choose a provider and model before saving memory.');
  });

  it('names an untitled conversation’s pack by the first sentence of its brief', async () => {
    const chat = await chatSaying('New Conversation', 'We ship the release to eu-west first.');
    const { deps } = depsWith([json({ summary: 'Shipping to eu-west first! Then the rest.' }), json(REVISION)]);
    expect((await saveConversationToMemory(chat.id, models, deps)).pack.title).toBe('Shipping to eu-west first');
  });

  it('carries nothing of a mounted pack into the next request once the pack is deleted', async () => {
    const chat = await chatSaying('Release plan', 'We ship the release to eu-west first.');
    const { deps } = depsWith([json(BRIEF), json({ ...REVISION, durable_summary: 'Ship to the lighthouse region.' })]);
    const { pack } = await saveConversationToMemory(chat.id, models, deps);
    const turn = () =>
      runChatSessionTurn(
        {
          conversationId: chat.id,
          content: 'Which region again?',
          model: 'm1',
          providerConfig: provider,
          availableProviders: [provider],
          requestPermission: async () => 'allow',
        },
        sessionTurnDeps({ p1: adapter }),
      );
    const adapter = new ScriptedAdapter([
      [text('eu-west.'), done()],
      [text('Not sure.'), done()],
    ]);
    await turn();
    expect(adapter.requests[0]!.systemPrompt).toContain('## Attached Memory Packs\nRelease plan\nSummary: Ship to the lighthouse region.');

    await deleteMemoryPackById(pack.id);
    expect(await listMemoryBankMounts()).toEqual([]);
    expect((await readConversationBrief(chat.id))?.linked_pack_id).toBeNull();
    expect(await listPackRevisionHistory(pack.id)).toEqual([]);
    await turn();
    expect(adapter.requests[1]!.systemPrompt).not.toContain('lighthouse');
    expect(adapter.requests[1]!.systemPrompt).not.toContain('## Attached Memory Packs');
  });
});

describe('merging a pack revision', () => {
  const state = (value: unknown) => normaliseMemoryPackState(value);

  it('keeps ids of unchanged items, closes dropped work and drops closed work', () => {
    const current = state({
      facts: [{ id: 'f1', key: 'Region', value: 'eu-west', status: 'current' }],
      decisions: [{ id: 'd1', key: 'Day', value: 'Friday', status: 'current' }],
      open_tasks: [
        { id: 't1', title: 'Notes', status: 'open' },
        { id: 't2', title: 'Old', status: 'resolved' },
      ],
      artifacts: [{ id: 'a1', title: 'Plan doc', status: 'current' }],
    });
    const merged = mergePackRevision(
      current,
      state({
        facts: [{ key: ' region ', value: 'EU-West', status: 'candidate' }],
        open_tasks: [{ title: 'notes', status: 'in_progress' }],
      }),
    );
    expect(merged.facts.map((item) => [item.id, item.status])).toEqual([['f1', 'current']]);
    expect(merged.decisions.map((item) => [item.id, item.status])).toEqual([['d1', 'current']]);
    expect(merged.open_tasks.map((item) => [item.id, item.status])).toEqual([['t1', 'in_progress']]);
    expect(merged.artifacts.map((item) => [item.id, item.status])).toEqual([['a1', 'superseded']]);
  });
});
