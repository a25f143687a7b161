// A prompt for an agent's conversation is the agent's: it goes to the agent's processor, which
// runs it with the agent's model, sandbox and switches, instead of the chat's own turn.
import type { Conversation } from '../../data/conversations';
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { visionRefusal } from './vision-check';

export const AGENT_GONE_MESSAGE =
  'This agent is no longer available. Start a new chat to continue.';
export const AGENT_STOPPED_MESSAGE = 'Start this agent from Agents before chatting with it.';
export const AGENT_NOT_READY_MESSAGE = 'This agent is not ready to take a new prompt yet.';
export const AGENT_UNAVAILABLE_MESSAGE = 'This agent is unavailable. Fix it from Agents, then try again.';

export interface AgentPrompt {
  botId: string;
  conversationId: string;
  prompt: string;
  attachments?: readonly NewMessageAttachment[];
  /** Runs once the agent has taken the prompt. */
  onAccepted?: () => void | Promise<void>;
}

/** The agents' side of the chat, while their processor runs. */
export interface AgentRoute {
  /** The agent's status ("ready", "stopped", …); null once the agent no longer exists. */
  status(botId: string): Promise<string | null>;
  /** Hands the prompt to the agent; false when it refuses. */
  submit(prompt: AgentPrompt): Promise<boolean>;
}

export interface AgentSendInput {
  conversation: Conversation & { botId: string };
  /** The agent's status as the route answered it; undefined without a route. */
  status: string | null | undefined;
  content: string;
  attachments?: readonly NewMessageAttachment[];
  onAccepted?: () => void | Promise<void>;
  queuedSend: boolean;
  /** The send's model, when one is chosen. */
  dispatch: { provider: ProviderConfig; model: string } | null;
}

export interface AgentSendDeps {
  route: AgentRoute | null;
  updateConversation(id: string, fields: { providerId: string; model: string }): Promise<void>;
  showError(message: string): void;
  /** The conversation's queued prompts may go on. */
  drainQueue(conversationId: string): void;
}

export async function sendToAgent(deps: AgentSendDeps, input: AgentSendInput): Promise<boolean> {
  const { conversation, dispatch } = input;
  const refuse = (message: string) => {
    deps.showError(message);
    return false;
  };
  if (input.status === 'stopped') return refuse(AGENT_STOPPED_MESSAGE);
  if (!deps.route) return refuse(AGENT_NOT_READY_MESSAGE);
  if (dispatch) {
    const refusal = visionRefusal(input.attachments ?? [], dispatch.provider, dispatch.model);
    if (refusal !== null) return refuse(refusal);
    const changed =
      conversation.providerId !== dispatch.provider.id || conversation.model !== dispatch.model;
    if (!input.queuedSend && changed) {
      await deps.updateConversation(conversation.id, {
        providerId: dispatch.provider.id,
        model: dispatch.model,
      });
    }
  }
  const accepted = await deps.route.submit({
    botId: conversation.botId,
    conversationId: conversation.id,
    prompt: input.content,
    attachments: input.attachments,
    onAccepted: input.onAccepted,
  });
  if (!accepted) return refuse(AGENT_NOT_READY_MESSAGE);
  deps.drainQueue(conversation.id);
  return true;
}
