// The memory tools over the backend's chat tables and a scripted provider: what they answer,
// what they refuse and in which words, that a refusal writes nothing, and that the window's
// memory screens are told of each change.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { MEMORY_PACKS_CHANGED_EVENT } from '../../src/memory/memory-events';
import { createMemoryPack } from '../../src/memory/memory-packs';
import type { ReconcilerDeps } from '../../src/memory/reconciler';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { dispatchToolCall } from '../../src/tools/dispatch';
import { registerMemoryTools } from '../../src/tools/memory/memory-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { builtinTool } from '../../src/tools/tool-table';
import type { ToolExecutionContext } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';
import { done, ScriptedAdapter, text, type ScriptedResponse } from '../support/scripted-adapter';
import { testProvider } from '../support/session-turn-deps';

const backend = useChatBackend();
const provider = testProvider('p1');
let registry: ToolRegistry;
let adapter: ScriptedAdapter;
let changes = 0;
const countChange = () => changes++;

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  backend.sqlite.run('DELETE FROM memory_pack_fts');
  adapter = new ScriptedAdapter([]);
  const deps: ReconcilerDeps = {
    modelTasks: {
      createAdapter: () => adapter,
      startModelRequest: () => ({ recordUsage: async () => undefined, finish: () => undefined }),
    },
    assignmentSettings: { get: async () => null, set: async () => undefined },
  };
  registry = new ToolRegistry();
  registerMemoryTools(registry, deps);
  useProvidersStore.setState({ persistedProviders: [provider] });
  useConversationsStore.setState({ conversations: [], activeConversationId: null });
  changes = 0;
  window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, countChange);
});
afterEach(() => window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, countChange));

const json = (value: unknown): ScriptedResponse => [text(JSON.stringify(value)), done()];
/** The answers of the next model requests; the tools' adapter is read at each request. */
const script = (...responses: ScriptedResponse[]) => {
  adapter = new ScriptedAdapter(responses);
};

async function run(name: string, input: Record<string, unknown> = {}, context: ToolExecutionContext = {}) {
  if (!registry.get(name)) throw new Error(`no tool ${name}`);
  return dispatchToolCall({ id: 'c1', name, input }, context, { registry });
}

const parsed = async (name: string, input: Record<string, unknown> = {}, context: ToolExecutionContext = {}) => {
  const result = await run(name, input, context);
  expect(result.isError, result.content).toBe(false);
  return JSON.parse(result.content);
};

const STATE = { durable_summary: 'Trip plans.', facts: [{ key: 'Destination', value: 'Lisbon' }], tags: ['travel'] };
const newPack = (title = 'Trip') => createMemoryPack(title, STATE, { reason: 'save-to-memory' });
const tableCounts = () =>
  ['memory_packs', 'memory_pack_revisions', 'memory_mounts', 'working_briefs'].map(
    (table) => backend.sqlite.query(`SELECT COUNT(*) AS n FROM ${table}`)[0]!.n,
  );

describe('the memory tools', () => {
  it('read packs and manage them as the model asks', async () => {
    expect(builtinTool('list_memory_packs')?.permission).toBe('app.read');
    expect(builtinTool('configure_memory_pack')?.permission).toBe('app.manage');
    expect(await run('list_memory_packs')).toMatchObject({ content: 'No memory packs found.', isError: false });
    expect(await run('list_memory_packs', { archived: true })).toMatchObject({ content: 'No archived memory packs found.' });
    expect(await run('search_memory_packs', { query: '?!' })).toMatchObject({ content: 'No matching memory packs found.' });
    expect(await run('list_memory_mounts')).toMatchObject({ content: 'No memory mounts found.' });

    const pack = await newPack();
    await newPack('Work');
    expect((await parsed('list_memory_packs', { limit: 1.7 })).length).toBe(1);
    backend.commands.set('semantic_memory_search', () => [{ packId: pack.id, score: 0.5 }]);
    const [hit] = await parsed('search_memory_packs', { query: '?!', limit: 500 });
    expect(hit).toMatchObject({ packId: pack.id, title: 'Trip', rank: 850 });
    backend.commands.delete('semantic_memory_search');
    const shown = await parsed('get_memory_pack', { pack_id: pack.id, include_revisions: true });
    expect(shown.pack).toMatchObject({ id: pack.id, title: 'Trip', archived: false });
    expect(shown.pack.current_revision).toMatchObject({ revision_number: 1, revision_reason: 'save-to-memory' });
    expect(shown.revisions.map((revision: { revision_number: number }) => revision.revision_number)).toEqual([1]);
    expect((await parsed('get_memory_pack', { pack_id: pack.id })).revisions).toBeNull();

    expect((await parsed('configure_memory_pack', { action: 'rename', pack_id: pack.id, title: 'Lisbon trip' })).pack.title).toBe('Lisbon trip');
    const tagged = await parsed('configure_memory_pack', { action: 'update_tags', pack_id: pack.id, tags: ['Travel', 'Autumn'] });
    expect(tagged.pack.current_revision.state.tags).toEqual(['travel', 'autumn']);
    expect(await parsed('configure_memory_pack', { action: 'archive', pack_id: pack.id })).toMatchObject({ archived: true });
    expect(await parsed('configure_memory_pack', { action: 'restore', pack_id: pack.id })).toMatchObject({ archived: false });
    const clone = await parsed('configure_memory_pack', { action: 'clone', pack_id: pack.id });
    expect(clone.pack.title).toBe('Lisbon trip (copy)');
    expect(await parsed('configure_memory_pack', { action: 'delete', pack_id: clone.pack.id })).toEqual({
      deleted: true,
      pack_id: clone.pack.id,
      title: 'Lisbon trip (copy)',
    });
    expect(changes).toBe(6);
  });

  it('mount a pack on a conversation and ask for its reconcile', async () => {
    const chat = await createConversation({});
    backend.sqlite.run(`INSERT INTO working_briefs (id, conversation_id) VALUES ('b1', '${chat.id}')`);
    const pack = await newPack();
    const attached = await parsed('configure_memory_pack', {
      action: 'attach',
      pack_id: pack.id,
      owner_type: 'conversation',
      owner_id: chat.id,
    });
    expect(attached).toMatchObject({ action: 'attach', owner_type: 'conversation', owner_id: chat.id, pack_id: pack.id });
    expect(attached.mounts.map((mount: { pack_id: string }) => mount.pack_id)).toEqual([pack.id]);
    expect(backend.sqlite.query('SELECT priority, reason_json FROM memory_reconciler_jobs')).toEqual([
      { priority: 100, reason_json: '["memory-attach"]' },
    ]);
    const listed = await parsed('list_memory_mounts', { owner_type: 'conversation', owner_id: chat.id });
    expect(listed).toMatchObject([{ owner_type: 'conversation', owner_id: chat.id, pack_id: pack.id }]);
    const memory = await parsed('get_conversation_memory', {}, { conversationId: chat.id });
    expect(memory.conversation_id).toBe(chat.id);
    expect(memory.attached_packs).toEqual([
      {
        id: pack.id,
        title: 'Trip',
        summary: 'Trip plans.',
        tags: ['travel'],
        facts: ['Destination: Lisbon'],
        constraints: [],
        decisions: [],
        openTasks: [],
        artifacts: [],
      },
    ]);
    const detached = await parsed('configure_memory_pack', {
      action: 'detach',
      pack_id: pack.id,
      owner_type: 'conversation',
      owner_id: chat.id,
    });
    expect(detached.mounts).toEqual([]);
    expect(backend.sqlite.query('SELECT reason_json FROM memory_reconciler_jobs')).toEqual([
      { reason_json: '["memory-attach","memory-detach"]' },
    ]);
  });

  it('save and keep a conversation’s memory on the session’s model', async () => {
    const chat = await createConversation({ title: 'Release plan' });
    await createMessageAtNextSequence({ id: 'u1', conversationId: chat.id, role: 'user', content: 'Ship to eu-west first.' });
    useConversationsStore.setState({ activeConversationId: chat.id });
    const session: ToolExecutionContext = { providerConfig: provider, model: 'm1' };
    script(json({ summary: 'Release planning.' }), json({ durable_summary: 'Release planning.', tags: ['release'] }));
    const saved = await parsed('save_conversation_memory', {}, session);
    expect(saved.conversation_id).toBe(chat.id);
    expect(saved.brief.linked_pack_id).toBe(saved.pack.id);
    expect(saved.pack).toMatchObject({ title: 'Release plan', current_revision: { revision_reason: 'save-to-memory' } });
    expect(adapter.requests.map((request) => request.model)).toEqual(['m1', 'm1']);
    expect(changes).toBe(1);

    script(json({ summary: 'Release planning, region kept.' }));
    const kept = await parsed('keep_message_for_memory', { message_id: 'u1', model: 'm2' }, session);
    expect(kept).toMatchObject({ conversation_id: chat.id, message_id: 'u1', brief: { state: { summary: 'Release planning, region kept.' } } });
    expect(adapter.requests.at(-1)!.model).toBe('m2');
    const memory = await parsed('get_conversation_memory');
    expect(memory.working_brief_prompt).toBe('Release planning, region kept.');
  });

  it('refuse bad arguments with their texts and write nothing', async () => {
    const pack = await newPack();
    const chat = await createConversation({});
    const refusals: [string, Record<string, unknown>, string][] = [
      ['get_conversation_memory', {}, 'No active conversation was found. Provide conversation_id to inspect conversation memory.'],
      ['get_conversation_memory', { conversation_id: 'nope' }, 'Conversation nope not found.'],
      ['save_conversation_memory', {}, 'No active conversation was found. Provide conversation_id to save memory.'],
      ['save_conversation_memory', { conversation_id: chat.id, target_pack_id: 'gone' }, 'Tool execution error: Selected memory pack was not found.'],
      ['keep_message_for_memory', { conversation_id: chat.id }, 'keep_message_for_memory requires message_id.'],
      ['keep_message_for_memory', { message_id: 'm1' }, 'No active conversation was found. Provide conversation_id to keep message memory.'],
      ['keep_message_for_memory', { message_id: 'm1', conversation_id: chat.id }, 'Tool execution error: Message not found.'],
      ['search_memory_packs', { query: '  ' }, 'search_memory_packs requires query.'],
      ['get_memory_pack', {}, 'get_memory_pack requires pack_id.'],
      ['get_memory_pack', { pack_id: 'gone' }, 'Memory pack gone not found.'],
      ['configure_memory_pack', { action: 'explode', pack_id: pack.id }, 'configure_memory_pack requires action=rename|update_tags|archive|restore|delete|clone|attach|detach.'],
      ['configure_memory_pack', { action: 'rename' }, 'configure_memory_pack requires pack_id.'],
      ['configure_memory_pack', { action: 'rename', pack_id: pack.id, title: ' ' }, 'configure_memory_pack rename requires title.'],
      ['configure_memory_pack', { action: 'update_tags', pack_id: pack.id, tags: 'travel' }, 'configure_memory_pack update_tags requires tags as a string array.'],
      ['configure_memory_pack', { action: 'update_tags', pack_id: pack.id, tags: ['a', 2] }, 'configure_memory_pack update_tags requires tags as a string array.'],
      ['configure_memory_pack', { action: 'delete', pack_id: 'gone' }, 'Memory pack gone not found.'],
      ['configure_memory_pack', { action: 'clone', pack_id: 'gone' }, 'Memory pack gone not found.'],
      ['configure_memory_pack', { action: 'attach', pack_id: pack.id, owner_type: 'planet', owner_id: 'x' }, 'configure_memory_pack attach/detach requires owner_type=conversation|folder|bot|scheduled_job|playbook|working_style and owner_id.'],
      ['configure_memory_pack', { action: 'detach', pack_id: pack.id, owner_type: 'folder' }, 'configure_memory_pack attach/detach requires owner_type=conversation|folder|bot|scheduled_job|playbook|working_style and owner_id.'],
      ['configure_memory_pack', { action: 'attach', pack_id: pack.id, owner_type: 'folder', owner_id: 'f9' }, 'Tool execution error: Folder f9 was not found.'],
      ['configure_memory_pack', { action: 'attach', pack_id: 'gone', owner_type: 'conversation', owner_id: chat.id }, 'Tool execution error: Memory pack not found.'],
      ['list_memory_mounts', { owner_type: 'conversation' }, 'list_memory_mounts needs owner_id when owner_type is provided.'],
    ];
    const before = tableCounts();
    for (const [name, input, content] of refusals) {
      expect(await run(name, input), `${name} ${JSON.stringify(input)}`).toMatchObject({ content, isError: true });
    }
    expect(tableCounts()).toEqual(before);
    expect(changes).toBe(0);
  });
});
