// The "/btw" command bound to the window's assistant store and stored sessions.
import type { StoreApi } from 'zustand/vanilla';
import { appDataProtection, conversationProtection, redactAll } from '../../data-protection';
import type { AssistantState } from '../assistant/assistant-store';
import { recordSessionActivity } from '../../data/conversation-session';
import { appSessionTurnDeps } from '../session/turn-deps';
import type { BtwDeps } from './btw-command';
import { runEphemeralSideReply, type SideReplyRequest, type SideReplyResult } from './side-reply';

/** A side reply whose question and tool outputs follow the conversation's Data Protection. */
export async function protectedSideReply(request: SideReplyRequest): Promise<SideReplyResult> {
  const protection = await conversationProtection(request.conversationId);
  const [question] = protection.prompts
    ? await redactAll(appDataProtection, [request.question], request.signal)
    : [request.question];
  return runEphemeralSideReply(
    { ...request, question: question!, dataProtectionToolOutputsEnabled: protection.toolOutputs },
    appSessionTurnDeps(),
  );
}

export function appBtwDeps(assistant: StoreApi<AssistantState>): BtwDeps {
  return {
    setCard: (conversationId, reply) => assistant.getState().setCommandReply(conversationId, reply),
    sideReply: protectedSideReply,
    recordActivity: recordSessionActivity,
    warn: (message, error) => console.warn(message, error),
  };
}
