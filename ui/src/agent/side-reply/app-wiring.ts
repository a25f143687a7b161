// The "/btw" command bound to the window's assistant store and stored sessions.
import type { StoreApi } from 'zustand/vanilla';
import { appDataProtection, conversationProtection } from '../../data-protection/app-protection';
import { redactAll } from '../../data-protection/model-task-protection';
import type { AssistantState } from '../assistant/assistant-store';
import { recordSessionActivity } from '../session/conversation-session';
import { appSessionTurnDeps } from '../session/turn-deps';
import type { BtwDeps } from './btw-command';
import { runEphemeralSideReply } from './side-reply';

export function appBtwDeps(assistant: StoreApi<AssistantState>): BtwDeps {
  return {
    setCard: (conversationId, reply) => assistant.getState().setCommandReply(conversationId, reply),
    async sideReply(request) {
      const protection = await conversationProtection(request.conversationId);
      const [question] = protection.prompts
        ? await redactAll(appDataProtection, [request.question], request.signal)
        : [request.question];
      return runEphemeralSideReply(
        { ...request, question: question!, dataProtectionToolOutputsEnabled: protection.toolOutputs },
        appSessionTurnDeps(),
      );
    },
    recordActivity: recordSessionActivity,
    warn: (message, error) => console.warn(message, error),
  };
}
