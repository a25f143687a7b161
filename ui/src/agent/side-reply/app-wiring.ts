// The "/btw" command bound to the window's assistant store and stored sessions.
import type { StoreApi } from 'zustand/vanilla';
import { withActivity } from '../../data/session-state';
import type { AssistantState } from '../assistant/assistant-store';
import { updateConversationSessionState } from '../session/conversation-session';
import { appSessionTurnDeps } from '../session/turn-deps';
import type { BtwDeps } from './btw-command';
import { runEphemeralSideReply } from './side-reply';

export function appBtwDeps(assistant: StoreApi<AssistantState>): BtwDeps {
  return {
    setCard: (conversationId, reply) => assistant.getState().setCommandReply(conversationId, reply),
    sideReply: (request) => runEphemeralSideReply(request, appSessionTurnDeps()),
    async recordActivity(sessionId, activity) {
      await updateConversationSessionState(sessionId, (state) => withActivity(state, activity));
    },
    warn: (message, error) => console.warn(message, error),
  };
}
