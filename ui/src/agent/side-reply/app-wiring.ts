// The "/btw" command bound to the window's assistant store and stored sessions.
import type { StoreApi } from 'zustand/vanilla';
import { appDataProtection, conversationProtection } from '../../data-protection';
import type { AssistantState } from '../assistant/assistant-store';
import { recordSessionActivity } from '../../data/conversation-session';
import { appSessionTurnDeps } from '../session/turn-deps';
import type { BtwDeps } from './btw-command';
import { runProtectedSideReply } from './protected-side-reply';
import type { SideReplyRequest, SideReplyResult } from './side-reply';

/** A side reply that follows the conversation's Data Protection. */
export const protectedSideReply = (request: SideReplyRequest): Promise<SideReplyResult> =>
  runProtectedSideReply(
    request,
    { choice: conversationProtection, protection: appDataProtection },
    appSessionTurnDeps(),
  );

export function appBtwDeps(assistant: StoreApi<AssistantState>): BtwDeps {
  return {
    setCard: (conversationId, reply) => assistant.getState().setCommandReply(conversationId, reply),
    sideReply: protectedSideReply,
    recordActivity: recordSessionActivity,
    warn: (message, error) => console.warn(message, error),
  };
}
