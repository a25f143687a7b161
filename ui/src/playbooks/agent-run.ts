// A playbook run handed to a running agent: the run request goes to the agent's window chat as
// one of its prompts, with the playbook's memory packs and Data Protection; once the agent's turn
// completed, a saved playbook may open its Auto Refine run there. The chat runs the playbook's own
// model, else its own, else the window's choice.
import { AGENT_NOT_READY_MESSAGE } from '../agent';
import type { BotPrompt } from '../agents';
import type { Conversation, ConversationFields } from '../data/conversations';
import type { CompletedPlaybookRun } from './auto-refine-runs';
import { getPlaybookModelOverride, normalizePlaybookModelOverride, type ExecutionTarget } from './execution-target';
import { playbookRunMark } from './playbook-history';
import { buildPlaybookRunRequest, hasInputErrors, validatePlaybookInputs } from './playbook-prompts';
import { PlaybookInputError } from './playbook-run';
import { isBuiltInPlaybookId, type Playbook } from './playbook-types';
import { runInputs } from './refinement-evidence';

export interface AgentRunDeps {
  /** Opens the agent's current window chat. */
  openChat(botId: string): Promise<Conversation>;
  /** Hands the prompt to the agent; false when it refuses. */
  submit(prompt: BotPrompt): Promise<boolean>;
  updateConversation(id: string, fields: ConversationFields): Promise<void>;
  autoRefineBlock(playbook: Playbook, conversation: Conversation): Promise<string | null>;
  onCompleted(run: CompletedPlaybookRun): void;
  touchUsage(playbookId: string): Promise<void>;
}

/** The model the agent's chat changes to for the run; null keeps the chat's own. */
function runModel(
  playbook: Playbook,
  conversation: Conversation,
  fallback: { providerId?: string | null; model?: string | null },
): ExecutionTarget | null {
  const override = getPlaybookModelOverride(playbook);
  if (override || (conversation.providerId && conversation.model)) return override;
  return normalizePlaybookModelOverride(fallback.providerId, fallback.model);
}

/** What an agent's prompt of a playbook run carries of the playbook: its memory packs and Data Protection. */
export function playbookPromptFields(playbook: Playbook): Pick<BotPrompt, 'memoryOwners' | 'dataProtection'> {
  return {
    memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
    dataProtection: {
      prompt: playbook.data_protection_enabled,
      toolOutputs: playbook.data_protection_tool_outputs_enabled,
    },
  };
}

/** Starts the run in the agent's chat; answers that conversation. */
export async function runPlaybookInAgent(
  deps: AgentRunDeps,
  input: {
    playbook: Playbook;
    inputValues: Readonly<Record<string, unknown>>;
    botId: string;
    /** The window's provider and model. */
    fallback: { providerId?: string | null; model?: string | null };
  },
): Promise<Conversation> {
  const { playbook, botId } = input;
  const validated = validatePlaybookInputs(playbook.manifest.inputs, input.inputValues);
  if (hasInputErrors(validated)) throw new PlaybookInputError(validated);
  const conversation = await deps.openChat(botId);
  const target = runModel(playbook, conversation, input.fallback);
  if (target && (target.providerId !== conversation.providerId || target.model !== conversation.model)) {
    await deps.updateConversation(conversation.id, target);
  }
  const blocked = await deps.autoRefineBlock(playbook, conversation);
  if (blocked) throw new Error(blocked);
  const request = buildPlaybookRunRequest(playbook, validated);
  const saved = !isBuiltInPlaybookId(playbook.id);
  const accepted = await deps.submit({
    botId,
    conversationId: conversation.id,
    prompt: request.prompt,
    displayPrompt: request.displayText,
    modelInputPrompt: request.prompt,
    origin: 'local',
    ...playbookPromptFields(playbook),
    userMetadata: playbookRunMark(playbook.id),
    onTurnComplete: (turn) => {
      if (!saved) return;
      deps.onCompleted({
        playbook,
        conversationId: turn.conversationId,
        sessionId: turn.sessionId,
        originKind: 'bot',
        sourceUserMessageId: turn.userMessageId,
        sourceAssistantMessageId: turn.assistantMessageId,
        workspacePath: turn.workspacePath,
        provider: turn.provider,
        model: turn.model,
        ...runInputs(playbook.manifest, validated.values),
      });
    },
  });
  if (!accepted) throw new Error(AGENT_NOT_READY_MESSAGE);
  if (saved) await deps.touchUsage(playbook.id);
  return conversation;
}
