// A playbook run in a chat: the run request sent as a turn of the current or a new conversation,
// with the playbook's memory packs attached and its Data Protection switches.
import type { SendOutcome, SendPromptArgs, SideReplyRequest, SideReplyResult } from '../agent';
import type { Conversation, ConversationFields, NewConversation } from '../data/conversations';
import type { ChatProtection, ProtectedTaskTurn, TaskTurnText } from '../data-protection';
import type { ProviderConfig } from '../models/providers/provider-types';
import { resolvePlaybookExecutionTarget } from './execution-target';
import {
  buildPlaybookDryRunPrompt,
  buildPlaybookRunRequest,
  hasInputErrors,
  validatePlaybookInputs,
  type ValidatedInputs,
} from './playbook-prompts';
import { playbookRunMark } from './playbook-history';
import { touchPlaybookUsage } from './playbook-records';
import { isBuiltInPlaybookId, type Playbook } from './playbook-types';
import type { CompletedPlaybookRun } from './auto-refine-runs';
import { runInputs } from './refinement-evidence';

export const NO_MODEL_TEXT = 'Choose a model before running a Playbook.';
export const NO_PROVIDER_TEXT = 'Choose a provider and model before running this Playbook.';
export const INVALID_INPUTS_TEXT = 'Playbook inputs are invalid.';

/** Inputs that failed validation; the tool answers their details, the dialog highlights them. */
export class PlaybookInputError extends Error {
  constructor(readonly validated: ValidatedInputs) {
    super(INVALID_INPUTS_TEXT);
  }
}

export interface ChatRunDeps {
  providers(): ProviderConfig[];
  conversation(id: string): Conversation | undefined;
  startConversation(input: NewConversation): Promise<Conversation>;
  updateConversation(id: string, fields: ConversationFields): Promise<void>;
  /** Runs the turn; the run does not wait for it. */
  sendPrompt(args: SendPromptArgs): Promise<SendOutcome>;
  protect(turn: TaskTurnText & { protectPrompt: boolean; protectToolOutputs: boolean }): Promise<ProtectedTaskTurn>;
  /** Why Auto Refine keeps a run of the playbook from starting in the conversation, if it does. */
  autoRefineBlock?(playbook: Playbook, conversation: Conversation): Promise<string | null>;
  /** When the turn of a saved playbook completed (Auto Refine starts there). */
  onCompleted?(run: CompletedPlaybookRun): void;
  warn(message: string, error?: unknown): void;
}

export interface ChatRunInput {
  playbook: Playbook;
  inputValues: Readonly<Record<string, unknown>>;
  /** The conversation to run in; a new one when null or unknown. */
  conversationId: string | null;
  workspacePath: string | null;
  /** What the caller names: a provider by id or name, a model. */
  given?: { providerId?: string | null; providerName?: string | null; model?: string | null };
  /** The chat's own provider and model, used when the playbook has no override and nothing is given. */
  fallback: { providerId?: string | null; model?: string | null };
}

function chooseProvider(providers: readonly ProviderConfig[], input: ChatRunInput, targetId: string | null) {
  const id = input.given?.providerId?.trim();
  const name = input.given?.providerName?.trim().toLowerCase();
  if (id) return providers.find((provider) => provider.id === id);
  if (name) return providers.find((provider) => provider.name.trim().toLowerCase() === name);
  if (targetId) return providers.find((provider) => provider.id === targetId);
  return providers.length === 1 ? providers[0] : undefined;
}

async function settleConversation(
  deps: ChatRunDeps,
  input: ChatRunInput,
  provider: ProviderConfig,
  model: string,
): Promise<Conversation> {
  const open = input.conversationId ? deps.conversation(input.conversationId) : undefined;
  if (!open) return deps.startConversation({ providerId: provider.id, model, workspacePath: input.workspacePath });
  const fields: ConversationFields = {};
  if (open.providerId !== provider.id) fields.providerId = provider.id;
  if (open.model !== model) fields.model = model;
  if (input.workspacePath && open.workspacePath !== input.workspacePath) fields.workspacePath = input.workspacePath;
  if (Object.keys(fields).length) await deps.updateConversation(open.id, fields);
  return deps.conversation(open.id) ?? open;
}

/** The provider and model the run uses, and its validated inputs; throws what is missing. */
export function prepareRun(providers: readonly ProviderConfig[], input: ChatRunInput) {
  const { playbook } = input;
  const given = input.given ?? {};
  const target = resolvePlaybookExecutionTarget(
    playbook,
    given.providerId?.trim() || input.fallback.providerId,
    given.model?.trim() || input.fallback.model,
  );
  const model = given.model?.trim() || target?.model;
  if (!target || !model) throw new Error(NO_MODEL_TEXT);
  const provider = chooseProvider(providers, input, target.providerId);
  if (!provider) throw new Error(NO_PROVIDER_TEXT);
  const validated = validatePlaybookInputs(playbook.manifest.inputs, input.inputValues);
  if (hasInputErrors(validated)) throw new PlaybookInputError(validated);
  return { provider, model, validated };
}

export const NO_PREVIEW_TEXT = 'No dry-run preview available.';

export interface DryRunDeps {
  providers(): ProviderConfig[];
  /** What the chat protects by itself: the window's switches, or an agent chat's own. */
  chatProtection(conversationId: string | null): Promise<ChatProtection>;
  protect: ChatRunDeps['protect'];
  sideReply(request: SideReplyRequest): Promise<SideReplyResult>;
}

/**
 * The dry-run plan as a side reply without tools on the conversation's context. Its inputs and the
 * chat's tool results are redacted as the playbook or the chat asks; unchecked, nothing is sent.
 */
export async function dryRunPlaybook(deps: DryRunDeps, input: ChatRunInput): Promise<string> {
  const { playbook } = input;
  const providers = deps.providers();
  const { provider, model, validated } = prepareRun(providers, input);
  const chat = await deps.chatProtection(input.conversationId);
  const question = buildPlaybookDryRunPrompt(playbook, validated);
  const turn = await deps.protect({
    prompt: question,
    storedText: question,
    protectPrompt: playbook.data_protection_enabled || chat.prompts,
    protectToolOutputs: playbook.data_protection_tool_outputs_enabled || chat.toolOutputs,
  });
  const reply = await deps.sideReply({
    question: turn.prompt,
    conversationId: input.conversationId,
    provider,
    availableProviders: providers,
    model,
    workspacePath: input.workspacePath,
    memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
    dataProtectionToolOutputsEnabled: turn.protectToolOutputs,
  });
  if (!isBuiltInPlaybookId(playbook.id)) await touchPlaybookUsage(playbook.id, 'dry_run');
  return reply.text.trim() || NO_PREVIEW_TEXT;
}

/** Starts the run; answers the conversation it runs in. */
export async function runPlaybookInChat(deps: ChatRunDeps, input: ChatRunInput): Promise<Conversation> {
  const { playbook } = input;
  const providers = deps.providers();
  const { provider, model, validated } = prepareRun(providers, input);
  const conversation = await settleConversation(deps, input, provider, model);
  const blocked = await deps.autoRefineBlock?.(playbook, conversation);
  if (blocked) throw new Error(blocked);
  const request = buildPlaybookRunRequest(playbook, validated);
  const turn = await deps.protect({
    prompt: request.prompt,
    storedText: request.displayText,
    protectPrompt: playbook.data_protection_enabled,
    protectToolOutputs: playbook.data_protection_tool_outputs_enabled,
  });
  const saved = !isBuiltInPlaybookId(playbook.id);
  void deps
    .sendPrompt({
      conversationId: conversation.id,
      content: turn.storedText,
      persistedUserContent: turn.storedText,
      modelInputContent: turn.prompt,
      userMetadata: { ...turn.userMetadata, ...playbookRunMark(playbook.id) },
      provider,
      model,
      availableProviders: providers,
      sessionId: conversation.sessionId,
      workspacePath: conversation.workspacePath,
      directoryAccess: conversation.directoryAccess,
      memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
      dataProtectionToolOutputsEnabled: turn.protectToolOutputs,
      onTurnComplete: (result) => {
        if (!saved) return;
        deps.onCompleted?.({
          playbook,
          conversationId: conversation.id,
          sessionId: result.sessionId,
          originKind: 'local',
          sourceUserMessageId: result.userMessageId,
          sourceAssistantMessageId: result.assistantMessageId,
          workspacePath: conversation.workspacePath,
          provider,
          model,
          ...runInputs(playbook.manifest, validated.values),
        });
      },
    })
    .catch((error: unknown) => deps.warn('[playbooks] the playbook turn failed', error));
  if (saved) {
    await touchPlaybookUsage(playbook.id, 'run').catch((error: unknown) =>
      deps.warn('[playbooks] the usage of a deleted playbook was not recorded', error),
    );
  }
  return conversation;
}
