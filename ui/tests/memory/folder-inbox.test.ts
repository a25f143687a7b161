// Folder learning against SQLite with the backend's tables: reconciles of a learning folder's
// chats fill its inbox, and accepting a candidate writes the folder pack's next revision.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createChatFolder, deleteChatFolder } from '../../src/data/chat-folders';
import { createConversation } from '../../src/data/conversations';
import { setFolderLearningEnabled } from '../../src/data/folder-memory';
import { createId } from '../../src/data/ids';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { logger } from '../../src/lib/logger';
import {
  acceptFolderMemoryCandidate,
  dismissFolderMemoryCandidate,
  editFolderMemoryCandidate,
  listFolderMemoryInbox,
} from '../../src/memory/folder-inbox';
import { refreshConversationWorkingBrief } from '../../src/memory/reconciler';
import { useChatBackend } from '../support/chat-db';
import { answer, reconcilerDeps } from '../support/reconciler-deps';
import { testProvider } from '../support/session-turn-deps';

const backend = useChatBackend();
const models = { providers: [testProvider('p1')] };
const rows = (sql: string, values: (string | number)[] = []) => backend.sqlite.query(sql, values);

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
afterEach(() => vi.restoreAllMocks());

const RULES = 'Durable rules: Never deploy to production on a Friday; Release notes live in the docs folder';
const brief = {
  summary: 'Release planning.',
  facts: [{ key: 'Deployment region', value: 'eu-west-1 for every service', status: 'current' }],
};

const say = (conversationId: string, role: 'user' | 'assistant', content: string) =>
  createMessageAtNextSequence({ id: createId(), conversationId, role, content });

async function folderChat(name: string, { learning = true, title = 'Release plan' } = {}) {
  const folder = await createChatFolder({ name });
  if (learning) await setFolderLearningEnabled(folder.id, true);
  const conversation = await createConversation({ providerId: 'p1', model: 'm1', folderId: folder.id, title });
  await say(conversation.id, 'user', RULES);
  await say(conversation.id, 'assistant', 'Noted.');
  return { folderId: folder.id, conversationId: conversation.id };
}

const reconcile = (conversationId: string, reply: unknown = brief) =>
  refreshConversationWorkingBrief(conversationId, models, reconcilerDeps([answer(reply)]).deps);

const candidates = () =>
  rows('SELECT kind, key, value, status, rationale, source_excerpt FROM folder_memory_candidates ORDER BY rowid');

describe('candidates after a reconcile', () => {
  it("fill a learning folder's inbox once, with their rationales, excerpts and source chat", async () => {
    const chat = await folderChat('Releases');

    const reconciled = await reconcile(chat.conversationId);
    await say(chat.conversationId, 'user', RULES);
    await reconcile(chat.conversationId);

    expect(candidates()).toEqual([
      {
        kind: 'constraint',
        key: null,
        value: 'Never deploy to production on a Friday',
        status: 'pending',
        rationale: 'Keeps future chats inside a known boundary.',
        source_excerpt: RULES,
      },
      {
        kind: 'decision',
        key: null,
        value: 'Release notes live in the docs folder',
        status: 'pending',
        rationale: 'Prevents future chats from reopening a settled choice.',
        source_excerpt: RULES,
      },
      {
        kind: 'fact',
        key: 'Deployment region',
        value: 'eu-west-1 for every service',
        status: 'pending',
        rationale: 'Useful background for future chats in this folder.',
        source_excerpt: 'Noted.',
      },
    ]);
    const inbox = await listFolderMemoryInbox(chat.folderId);
    expect(inbox.map((candidate) => candidate.kind)).toEqual(['fact', 'decision', 'constraint']);
    expect(inbox[0]).toMatchObject({
      source_conversation_id: chat.conversationId,
      source_conversation_title: 'Release plan',
      source_brief_id: reconciled.id,
    });
  });

  it('are not made when learning is off', async () => {
    const chat = await folderChat('Quiet', { learning: false });
    await reconcile(chat.conversationId);
    expect(candidates()).toEqual([]);
  });

  it.each([
    ['prose', 'I would rather not answer in JSON.'],
    ['a cut-off object', '{"summary": "Release planning.", "facts": [{"key"'],
    ['a list', '```json\n["Never deploy on Fridays"]\n```'],
  ])('are not made, and nothing is written, when the answer is %s', async (_, reply) => {
    const chat = await folderChat('Broken');
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);

    await expect(reconcile(chat.conversationId, reply)).rejects.toThrow('Model did not return JSON.');

    expect(candidates()).toEqual([]);
    expect(rows('SELECT state_json, dirty FROM working_briefs')).toEqual([{ state_json: '{}', dirty: 1 }]);
    expect(rows('SELECT id FROM memory_pack_revisions')).toEqual([]);
  });

  it('do not come back once dismissed', async () => {
    const chat = await folderChat('Dismissals');
    await reconcile(chat.conversationId, { summary: 'Release planning.' });
    for (const candidate of await listFolderMemoryInbox(chat.folderId)) {
      await dismissFolderMemoryCandidate(candidate.id);
    }
    await say(chat.conversationId, 'user', RULES);
    await reconcile(chat.conversationId, { summary: 'Release planning.' });

    expect(await listFolderMemoryInbox(chat.folderId)).toEqual([]);
    expect(candidates().map((candidate) => candidate.status)).toEqual(['dismissed', 'dismissed']);
  });
});

describe('accepting a candidate', () => {
  const revisions = () =>
    rows(
      `SELECT r.revision_number, r.revision_reason, r.state_json, r.source_conversation_id, p.title
       FROM memory_pack_revisions r JOIN memory_packs p ON p.id = r.pack_id ORDER BY r.revision_number`,
    );

  it("writes the folder pack's next revision once, however often it is accepted", async () => {
    const chat = await folderChat('Releases');
    await reconcile(chat.conversationId, { summary: 'Release planning.' });
    const [decision, constraint] = await listFolderMemoryInbox(chat.folderId);

    const [first, second] = await Promise.all([
      acceptFolderMemoryCandidate(constraint!.id),
      acceptFolderMemoryCandidate(constraint!.id),
    ]);
    await acceptFolderMemoryCandidate(decision!.id);

    expect(first.candidate.status).toBe('accepted');
    expect(second.pack?.id).toBe(first.pack?.id);
    const stored = revisions();
    expect(stored.map(({ revision_number, revision_reason, title, source_conversation_id }) => ({
      revision_number,
      revision_reason,
      title,
      source_conversation_id,
    }))).toEqual([
      { revision_number: 1, revision_reason: 'folder-memory-candidate', title: 'Releases Folder Memory', source_conversation_id: chat.conversationId },
      { revision_number: 2, revision_reason: 'folder-memory-candidate', title: 'Releases Folder Memory', source_conversation_id: chat.conversationId },
    ]);
    const state = JSON.parse(String(stored[1]!.state_json));
    expect(state).toMatchObject({
      durable_summary: 'Shared context collected for the Releases folder.',
      tags: ['folder-memory'],
      constraints: [
        { key: 'Constraint', value: 'Never deploy to production on a Friday', status: 'current', note: 'Collected from Release plan.' },
      ],
      decisions: [{ key: 'Decision', value: 'Release notes live in the docs folder', status: 'current' }],
    });
    expect(candidates().map((candidate) => candidate.status)).toEqual(['accepted', 'accepted']);
    expect(await listFolderMemoryInbox(chat.folderId)).toEqual([]);
  });

  it('makes a new folder pack when the default one was archived', async () => {
    const chat = await folderChat('Archive');
    await reconcile(chat.conversationId, { summary: 'Release planning.' });
    backend.sqlite.run('UPDATE memory_packs SET archived = 1');
    const [candidate] = await listFolderMemoryInbox(chat.folderId);

    const { pack } = await acceptFolderMemoryCandidate(candidate!.id);

    expect(rows('SELECT archived FROM memory_packs ORDER BY archived')).toEqual([{ archived: 0 }, { archived: 1 }]);
    expect(pack).toMatchObject({ title: 'Archive Folder Memory', archived: false });
    expect(pack!.current_revision?.revision_number).toBe(1);
  });

  it('says "Memory candidate not found." once the folder was deleted with its pending candidates', async () => {
    const chat = await folderChat('Gone');
    await reconcile(chat.conversationId, { summary: 'Release planning.' });
    const [candidate] = await listFolderMemoryInbox(chat.folderId);

    await deleteChatFolder(chat.folderId);

    expect(candidates()).toEqual([]);
    await expect(acceptFolderMemoryCandidate(candidate!.id)).rejects.toThrow('Memory candidate not found.');
    await expect(dismissFolderMemoryCandidate(candidate!.id)).rejects.toThrow('Memory candidate not found.');
    expect(rows('SELECT id FROM memory_pack_revisions')).toEqual([]);
    await say(chat.conversationId, 'user', RULES);
    await reconcile(chat.conversationId);
    expect(candidates()).toEqual([]);
  });
});

describe('editing a candidate', () => {
  it('replaces key and value, keeps the rationale unless given, and is accepted as edited', async () => {
    const chat = await folderChat('Edits');
    await reconcile(chat.conversationId, { summary: 'Release planning.' });
    const [decision] = await listFolderMemoryInbox(chat.folderId);

    const edited = await editFolderMemoryCandidate(decision!.id, { key: ' Docs ', value: 'Release notes  live in docs/releases' });
    await expect(editFolderMemoryCandidate(decision!.id, { key: 'Docs', value: '  ' })).rejects.toThrow(
      'Memory suggestions need content.',
    );
    await expect(editFolderMemoryCandidate('missing', { key: null, value: 'Anything at all' })).rejects.toThrow(
      'Memory candidate not found.',
    );
    const { pack } = await acceptFolderMemoryCandidate(decision!.id);

    expect(edited).toMatchObject({
      key: 'Docs',
      value: 'Release notes live in docs/releases',
      rationale: 'Prevents future chats from reopening a settled choice.',
    });
    expect(pack!.current_revision!.state.decisions).toEqual([
      expect.objectContaining({ key: 'Docs', value: 'Release notes live in docs/releases' }),
    ]);
  });
});
