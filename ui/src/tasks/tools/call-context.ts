// The conversation a schedule tool call works for, with its workspace, provider and model.
import { getConversation, getConversationBySessionId, type Conversation } from '../../data/conversations';
import { useConversationsStore } from '../../data/conversations-store';
import { text } from '../json-values';
import type { ToolExecutionContext } from '../../tools';

export interface CallContext {
  conversationId: string | null;
  workspacePath: string | null;
  providerId: string;
  model: string;
}

async function conversationOf(context: ToolExecutionContext, givenId?: string): Promise<Conversation | null> {
  const byId = (id: string | null | undefined) => (id ? getConversation(id) : Promise.resolve(null));
  return (
    (await byId(givenId)) ??
    (await byId(context.conversationId)) ??
    (context.sessionId ? await getConversationBySessionId(context.sessionId) : null) ??
    (await byId(useConversationsStore.getState().activeConversationId))
  );
}

const providerIdOf = (config: unknown) =>
  config && typeof config === 'object' ? text((config as { id?: unknown }).id) : '';

/** The conversation's workspace, provider and model, else those of the calling session. */
export async function resolveCallContext(context: ToolExecutionContext, givenId?: string): Promise<CallContext> {
  const conversation = await conversationOf(context, givenId);
  return {
    conversationId: conversation?.id ?? null,
    workspacePath: conversation?.workspacePath || context.workspacePath || null,
    providerId: conversation?.providerId || providerIdOf(context.providerConfig),
    model: conversation?.model || text(context.model),
  };
}
