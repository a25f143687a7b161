// The model's conversation tools: list and read conversations, read and archive their sessions,
// change and delete a conversation. Each change reloads the conversation list of the window.
import { getAppDb } from '../../data/app-db';
import { listConversations, updateConversation, type ConversationFields } from '../../data/conversations';
import { useConversationsStore } from '../../data/conversations-store';
import { normalizeSessionState } from '../../data/session-state';
import { archiveSession } from '../../data/sessions';
import {
  answer,
  type AppTool,
  registerAppTools,
  num,
  objectSchema,
  pretty,
  str,
  textProperty,
} from '../app/app-tool-kit';
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import {
  readConversationMessages,
  readConversationSummaries,
  readConversationSummary,
  readSession,
} from './conversation-rows';

const conversationId = textProperty('Id of the conversation.');
const sessionTarget = objectSchema({
  conversation_id: conversationId,
  session_id: textProperty('Id of the session; else the session of the conversation.'),
});

const notFound = (call: ToolCall, id: string) => answer(call, `Conversation ${id} not found.`, true);

async function listConversationsTool(call: ToolCall): Promise<ToolCallResult> {
  const order = (await listConversations()).map((conversation) => conversation.id);
  if (order.length === 0) return answer(call, 'No conversations exist yet.');
  const summaries = new Map((await readConversationSummaries()).map((row) => [row.id, row]));
  return answer(call, pretty(order.flatMap((id) => summaries.get(id) ?? [])));
}

async function readMessages(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.conversation_id);
  if (!id) return answer(call, 'read_conversation_messages requires conversation_id.', true);
  if (!(await readConversationSummary(id))) return notFound(call, id);
  return answer(call, pretty(await readConversationMessages(id)));
}

/** The session a call names, or the answer to give instead. */
type StoredSession = NonNullable<Awaited<ReturnType<typeof readSession>>>;

async function sessionOfCall(
  call: ToolCall,
): Promise<{ session: StoredSession } | { result: ToolCallResult }> {
  let sessionId = str(call.input.session_id);
  if (!sessionId) {
    const id = str(call.input.conversation_id);
    if (!id) return { result: answer(call, 'conversation_id or session_id is required.', true) };
    const conversation = await readConversationSummary(id);
    if (!conversation) return { result: notFound(call, id) };
    if (!conversation.session_id) {
      return { result: answer(call, `Conversation ${id} has no session.`, true) };
    }
    sessionId = conversation.session_id;
  }
  const session = await readSession(sessionId);
  if (!session) return { result: answer(call, `Session ${sessionId} not found.`, true) };
  return { session };
}

async function sessionState(call: ToolCall): Promise<ToolCallResult> {
  const found = await sessionOfCall(call);
  if ('result' in found) return found.result;
  return answer(call, pretty(found.session.summary));
}

async function sessionActivity(call: ToolCall): Promise<ToolCallResult> {
  const found = await sessionOfCall(call);
  if ('result' in found) return found.result;
  const activity = normalizeSessionState(found.session.stateJson).activity;
  const limit = num(call.input.limit);
  if (limit === undefined) return answer(call, pretty(activity));
  const kept = Math.min(200, Math.max(1, Math.trunc(limit)));
  return answer(call, pretty(activity.slice(-kept)));
}

async function archiveSessionTool(call: ToolCall): Promise<ToolCallResult> {
  const found = await sessionOfCall(call);
  if ('result' in found) return found.result;
  const id = found.session.summary.id;
  await archiveSession(await getAppDb(), id);
  const archived = await readSession(id);
  await useConversationsStore.getState().loadConversations();
  return answer(
    call,
    pretty({ id, status: archived?.summary.status, archived_at: archived?.summary.archived_at }),
  );
}

/** The inputs `update_conversation` may set; null or empty clears. */
const UPDATABLE: readonly [string, keyof ConversationFields][] = [
  ['workspace_path', 'workspacePath'],
  ['provider_id', 'providerId'],
  ['model', 'model'],
  ['system_prompt', 'systemPrompt'],
];

async function updateConversationTool(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.conversation_id);
  if (!id) return answer(call, 'update_conversation requires conversation_id.', true);
  if (!(await readConversationSummary(id))) return notFound(call, id);
  const fields: ConversationFields = {};
  if (call.input.title !== undefined) {
    const title = typeof call.input.title === 'string' ? call.input.title.trim() : '';
    if (title === '') return answer(call, 'title cannot be empty.', true);
    fields.title = title;
  }
  for (const [input, field] of UPDATABLE) {
    if (!(input in call.input)) continue;
    const value = call.input[input];
    (fields as Record<string, unknown>)[field] = typeof value === 'string' && value !== '' ? value : null;
  }
  await updateConversation(id, fields);
  await useConversationsStore.getState().loadConversations();
  return answer(call, pretty(await readConversationSummary(id)));
}

async function deleteConversationTool(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.conversation_id) ?? '';
  const conversation = await readConversationSummary(id);
  if (!conversation) return notFound(call, id);
  await useConversationsStore.getState().removeConversation(id);
  return answer(call, pretty({ id, title: conversation.title, deleted: true }));
}


const TOOLS: Record<string, AppTool> = {
  [TOOL.list_conversations]: {
    schema: {
      description: 'Lists the conversations of the app, pinned first.',
      input_schema: objectSchema({}),
    },
    run: listConversationsTool,
  },
  [TOOL.read_conversation_messages]: {
    schema: {
      description: 'Reads all messages of a conversation in order.',
      input_schema: objectSchema({ conversation_id: conversationId }, ['conversation_id']),
    },
    run: readMessages,
  },
  [TOOL.get_session_state]: {
    schema: { description: "Shows a conversation's session and its state.", input_schema: sessionTarget },
    run: sessionState,
  },
  [TOOL.list_session_activity]: {
    schema: {
      description: "Lists the recent activity entries of a conversation's session.",
      input_schema: objectSchema({
        ...sessionTarget.properties,
        limit: { type: 'number', description: 'How many of the latest entries, 1 to 200.' },
      }),
    },
    run: sessionActivity,
  },
  [TOOL.update_conversation]: {
    schema: {
      description: "Changes a conversation's title, workspace, provider, model or system prompt.",
      input_schema: objectSchema(
        {
          conversation_id: conversationId,
          title: textProperty('New title; cannot be empty.'),
          workspace_path: textProperty('Workspace folder; empty clears it.'),
          provider_id: textProperty('Provider id; empty clears it.'),
          model: textProperty('Model id; empty clears it.'),
          system_prompt: textProperty('System prompt; empty clears it.'),
        },
        ['conversation_id'],
      ),
    },
    run: updateConversationTool,
  },
  [TOOL.delete_conversation]: {
    schema: {
      description: 'Deletes a conversation and its session.',
      input_schema: objectSchema({ conversation_id: conversationId }, ['conversation_id']),
    },
    run: deleteConversationTool,
  },
  [TOOL.archive_session]: {
    schema: { description: "Archives a conversation's session.", input_schema: sessionTarget },
    run: archiveSessionTool,
  },
};

/** Adds the seven conversation tools; returns a function that removes them again. */
export function registerConversationTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, TOOLS);
}
