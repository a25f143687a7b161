// The model's memory tools: a conversation's working brief and saving it into a pack, keeping a
// message for memory, and listing, searching, changing and mounting memory packs. Each change
// reloads the Memory Bank and the memory drawer.
import { getConversation } from '../../data/conversations';
import { useConversationsStore } from '../../data/conversations-store';
import { loadConversationMemoryContext } from '../../memory/memory-context';
import { announceMemoryPacksChanged } from '../../memory/memory-events';
import { listMemoryBankMounts } from '../../memory/memory-mounts';
import { changePackMount } from '../../memory/mount-changes';
import {
  archiveMemoryPackById,
  cloneMemoryPackById,
  deleteMemoryPackById,
  getMemoryPackById,
  listMemoryBankPacks,
  listPackRevisionHistory,
  renameMemoryPackById,
  restoreMemoryPackById,
  updateMemoryPackTagsById,
  type MemoryPack,
} from '../../memory/memory-packs';
import { runMemoryBankSearch } from '../../memory/pack-search';
import { appReconcilerDeps } from '../../memory/queue-driver';
import { keepMessageForMemory, type MemoryModels, type ReconcilerDeps } from '../../memory/reconciler';
import { saveConversationToMemory } from '../../memory/save-to-memory';
import { MEMORY_OWNER_TYPES, packFormOf, type MemoryOwnerType } from '../../memory/attached-packs';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { useProvidersStore } from '../../models/providers/providers-store';
import {
  answer,
  type AppTool,
  num,
  objectSchema,
  pretty,
  registerAppTools,
  str,
  textProperty,
} from '../app/app-tool-kit';
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { InputRefusal } from '../../lib/input-refusal';

const CONFIGURE_ACTIONS = ['rename', 'update_tags', 'archive', 'restore', 'delete', 'clone', 'attach', 'detach'];
const OWNER_TEXT = MEMORY_OWNER_TYPES.join('|');

/** A pack as the tools hand it out. */
function packSummary(pack: MemoryPack) {
  const revision = pack.current_revision;
  return {
    id: pack.id,
    title: pack.title,
    source_conversation_id: pack.source_conversation_id,
    archived: pack.archived,
    current_revision_id: pack.current_revision_id,
    current_revision: revision && {
      id: revision.id,
      revision_number: revision.revision_number,
      state: revision.state,
      created_from_brief_id: revision.created_from_brief_id,
      source_conversation_id: revision.source_conversation_id,
      revision_reason: revision.revision_reason,
      created_at: revision.created_at,
    },
    created_at: pack.created_at,
    updated_at: pack.updated_at,
  };
}

/** `limit` floored and kept within 1..`max`; undefined when not given. */
function clampedLimit(value: unknown, max: number): number | undefined {
  const limit = num(value);
  return limit === undefined ? undefined : Math.min(max, Math.max(1, Math.floor(limit)));
}

/** The given conversation, else the calling session's, else the window's active one. */
function conversationOfCall(call: ToolCall, context: ToolExecutionContext): string | undefined {
  return (
    str(call.input.conversation_id) ??
    str(context.conversationId) ??
    useConversationsStore.getState().activeConversationId ??
    undefined
  );
}

/** The providers, with the call's provider and model, else the session's, as the fallback. */
function memoryModelsOfCall(call: ToolCall, context: ToolExecutionContext): MemoryModels {
  const sessionProvider = context.providerConfig as ProviderConfig | undefined;
  return {
    providers: useProvidersStore.getState().persistedProviders,
    fallbackProviderId: str(call.input.provider_id) ?? sessionProvider?.id,
    fallbackModel: str(call.input.model) ?? context.model,
  };
}

const conversationNotFound = (call: ToolCall, id: string) => answer(call, `Conversation ${id} not found.`, true);
const packNotFound = (call: ToolCall, id: string) => answer(call, `Memory pack ${id} not found.`, true);

async function getConversationMemory(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const id = conversationOfCall(call, context);
  if (!id) return answer(call, 'No active conversation was found. Provide conversation_id to inspect conversation memory.', true);
  if (!(await getConversation(id))) return conversationNotFound(call, id);
  const memory = await loadConversationMemoryContext(id);
  return answer(
    call,
    pretty({
      conversation_id: id,
      working_brief: memory.workingBrief,
      working_brief_prompt: memory.workingBriefPrompt,
      attached_packs: memory.attachedPacks.map(packFormOf),
    }),
  );
}

type MemoryToolRun = (call: ToolCall, context: ToolExecutionContext, deps: ReconcilerDeps) => Promise<ToolCallResult>;

async function saveConversationMemory(
  call: ToolCall,
  context: ToolExecutionContext,
  deps: ReconcilerDeps,
): Promise<ToolCallResult> {
  const id = conversationOfCall(call, context);
  if (!id) return answer(call, 'No active conversation was found. Provide conversation_id to save memory.', true);
  if (!(await getConversation(id))) return conversationNotFound(call, id);
  const saved = await saveConversationToMemory(id, memoryModelsOfCall(call, context), deps, {
    targetPackId: str(call.input.target_pack_id),
    forceNewPack: call.input.force_new_pack === true,
  });
  announceMemoryPacksChanged();
  return answer(call, pretty({ conversation_id: id, brief: saved.brief, pack: packSummary(saved.pack) }));
}

async function keepMessage(call: ToolCall, context: ToolExecutionContext, deps: ReconcilerDeps): Promise<ToolCallResult> {
  const messageId = str(call.input.message_id);
  if (!messageId) return answer(call, 'keep_message_for_memory requires message_id.', true);
  const id = conversationOfCall(call, context);
  if (!id) return answer(call, 'No active conversation was found. Provide conversation_id to keep message memory.', true);
  if (!(await getConversation(id))) return conversationNotFound(call, id);
  const brief = await keepMessageForMemory(id, messageId, memoryModelsOfCall(call, context), deps);
  return answer(call, pretty({ conversation_id: id, message_id: messageId, brief }));
}

async function listPacks(call: ToolCall): Promise<ToolCallResult> {
  const archived = call.input.archived === true;
  const packs = (await listMemoryBankPacks({ archived })).slice(0, clampedLimit(call.input.limit, 200));
  if (!packs.length) return answer(call, archived ? 'No archived memory packs found.' : 'No memory packs found.');
  return answer(call, pretty(packs.map(packSummary)));
}

async function searchPacks(call: ToolCall): Promise<ToolCallResult> {
  const query = str(call.input.query);
  if (!query) return answer(call, 'search_memory_packs requires query.', true);
  const hits = await runMemoryBankSearch(query, {
    archived: call.input.archived === true,
    limit: clampedLimit(call.input.limit, 100),
  });
  if (!hits.length) return answer(call, 'No matching memory packs found.');
  return answer(call, pretty(hits));
}

async function getPack(call: ToolCall): Promise<ToolCallResult> {
  const packId = str(call.input.pack_id);
  if (!packId) return answer(call, 'get_memory_pack requires pack_id.', true);
  const pack = await getMemoryPackById(packId);
  if (!pack) return packNotFound(call, packId);
  const revisions = call.input.include_revisions === true ? await listPackRevisionHistory(packId) : null;
  return answer(call, pretty({ pack: packSummary(pack), revisions }));
}

const isOwnerType = (value: unknown): value is MemoryOwnerType =>
  typeof value === 'string' && (MEMORY_OWNER_TYPES as readonly string[]).includes(value);

/** Mounts or unmounts the pack; a conversation owner gets a reconcile with the pack's change. */
async function mountChange(call: ToolCall, action: 'attach' | 'detach', packId: string): Promise<ToolCallResult> {
  const ownerType = call.input.owner_type;
  const ownerId = str(call.input.owner_id);
  if (!isOwnerType(ownerType) || !ownerId) {
    return answer(call, `configure_memory_pack attach/detach requires owner_type=${OWNER_TEXT} and owner_id.`, true);
  }
  const mounts = await changePackMount(action, ownerType, ownerId, packId);
  return answer(call, pretty({ action, owner_type: ownerType, owner_id: ownerId.trim(), pack_id: packId, mounts }));
}

async function configurePackAction(call: ToolCall, action: string, packId: string): Promise<ToolCallResult> {
  if (action === 'attach' || action === 'detach') return mountChange(call, action, packId);
  const pack = await getMemoryPackById(packId);
  if (!pack) return packNotFound(call, packId);
  switch (action) {
    case 'rename': {
      const title = str(call.input.title);
      if (!title) return answer(call, 'configure_memory_pack rename requires title.', true);
      return answer(call, pretty({ pack: packSummary(await renameMemoryPackById(packId, title)) }));
    }
    case 'update_tags': {
      const tags = call.input.tags;
      if (!Array.isArray(tags) || !tags.every((tag) => typeof tag === 'string')) {
        return answer(call, 'configure_memory_pack update_tags requires tags as a string array.', true);
      }
      return answer(call, pretty({ pack: packSummary(await updateMemoryPackTagsById(packId, tags)) }));
    }
    case 'archive':
    case 'restore': {
      const change = action === 'archive' ? archiveMemoryPackById : restoreMemoryPackById;
      const changed = await change(packId);
      return answer(call, pretty({ archived: changed.archived, pack: packSummary(changed) }));
    }
    case 'delete':
      await deleteMemoryPackById(packId);
      return answer(call, pretty({ deleted: true, pack_id: packId, title: pack.title }));
    case 'clone':
      return answer(call, pretty({ pack: packSummary(await cloneMemoryPackById(packId)) }));
  }
  throw new InputRefusal(`Unknown memory pack action ${action}.`);
}

async function configurePack(call: ToolCall): Promise<ToolCallResult> {
  const action = str(call.input.action);
  if (!action || !CONFIGURE_ACTIONS.includes(action)) {
    return answer(call, `configure_memory_pack requires action=${CONFIGURE_ACTIONS.join('|')}.`, true);
  }
  const packId = str(call.input.pack_id);
  if (!packId) return answer(call, 'configure_memory_pack requires pack_id.', true);
  const result = await configurePackAction(call, action, packId);
  if (!result.isError) announceMemoryPacksChanged();
  return result;
}

async function listMounts(call: ToolCall): Promise<ToolCallResult> {
  const ownerType = str(call.input.owner_type);
  const ownerId = str(call.input.owner_id);
  if (ownerType && !ownerId) return answer(call, 'list_memory_mounts needs owner_id when owner_type is provided.', true);
  if (ownerType && !isOwnerType(ownerType)) {
    return answer(call, `owner_type must be one of ${MEMORY_OWNER_TYPES.join(', ')}.`, true);
  }
  const mounts = await listMemoryBankMounts({
    ownerType: ownerType as MemoryOwnerType | undefined,
    ownerId: ownerId?.trim(),
    packId: str(call.input.pack_id),
  });
  if (!mounts.length) return answer(call, 'No memory mounts found.');
  return answer(call, pretty(mounts));
}

const conversationId = textProperty('Id of the conversation; else the current one.');
const providerId = textProperty('Provider for the memory model work; else the session’s.');
const model = textProperty('Model for the memory model work; else the session’s.');
const packId = textProperty('Id of the memory pack.');
const archived = { type: 'boolean', description: 'Archived packs instead of active ones.' };
const limit = (max: number) => ({ type: 'number', description: `How many, 1 to ${max}.` });
const ownerType = { type: 'string', enum: [...MEMORY_OWNER_TYPES], description: 'Kind of the owner.' };
const ownerId = textProperty('Id of the owner.');

const TOOLS: Record<string, { schema: AppTool['schema']; run: MemoryToolRun }> = {
  [TOOL.get_conversation_memory]: {
    schema: {
      description: "Shows a conversation's working brief, its prompt text and the memory packs it carries.",
      input_schema: objectSchema({ conversation_id: conversationId }),
    },
    run: getConversationMemory,
  },
  [TOOL.save_conversation_memory]: {
    schema: {
      description: "Saves a conversation's working brief into a memory pack: its linked pack, a chosen one or a new one.",
      input_schema: objectSchema({
        conversation_id: conversationId,
        target_pack_id: textProperty('Pack to save into; it must not be archived.'),
        force_new_pack: { type: 'boolean', description: 'Save into a new pack even when one is linked.' },
        provider_id: providerId,
        model,
      }),
    },
    run: saveConversationMemory,
  },
  [TOOL.keep_message_for_memory]: {
    schema: {
      description: "Keeps a message for memory and brings the conversation's working brief up to date with it.",
      input_schema: objectSchema(
        { message_id: textProperty('Id of the message.'), conversation_id: conversationId, provider_id: providerId, model },
        ['message_id'],
      ),
    },
    run: keepMessage,
  },
  [TOOL.list_memory_packs]: {
    schema: {
      description: 'Lists the memory packs, newest change first.',
      input_schema: objectSchema({ archived, limit: limit(200) }),
    },
    run: listPacks,
  },
  [TOOL.search_memory_packs]: {
    schema: {
      description: 'Finds memory packs by words of their content and by meaning.',
      input_schema: objectSchema({ query: textProperty('What to look for.'), archived, limit: limit(100) }, ['query']),
    },
    run: searchPacks,
  },
  [TOOL.get_memory_pack]: {
    schema: {
      description: 'Shows a memory pack with its current revision, and its revisions on request.',
      input_schema: objectSchema(
        { pack_id: packId, include_revisions: { type: 'boolean', description: 'Add every revision, newest first.' } },
        ['pack_id'],
      ),
    },
    run: getPack,
  },
  [TOOL.configure_memory_pack]: {
    schema: {
      description: 'Renames, tags, archives, restores, deletes or clones a memory pack, or mounts it on an owner or unmounts it.',
      input_schema: objectSchema(
        {
          action: { type: 'string', enum: CONFIGURE_ACTIONS },
          pack_id: packId,
          title: textProperty('New title, for rename.'),
          tags: { type: 'array', items: { type: 'string' }, description: 'New tags, for update_tags.' },
          owner_type: ownerType,
          owner_id: ownerId,
        },
        ['action', 'pack_id'],
      ),
    },
    run: configurePack,
  },
  [TOOL.list_memory_mounts]: {
    schema: {
      description: 'Lists where memory packs are mounted, by owner or by pack.',
      input_schema: objectSchema({ owner_type: ownerType, owner_id: ownerId, pack_id: packId }),
    },
    run: listMounts,
  },
};

/** Adds the eight memory tools, whose model work runs on `deps`; returns a function that removes them again. */
export function registerMemoryTools(
  registry: ToolRegistry = toolRegistry,
  deps: ReconcilerDeps = appReconcilerDeps,
): () => void {
  const tools = Object.entries(TOOLS).map(([name, tool]): [string, AppTool] => [
    name,
    { schema: tool.schema, run: (call, context) => tool.run(call, context, deps) },
  ]);
  return registerAppTools(registry, Object.fromEntries(tools));
}
