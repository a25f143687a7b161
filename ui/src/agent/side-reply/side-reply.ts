// A quick answer beside the main turn: the conversation as background, no tools, nothing stored.
import { getConversation } from '../../data/conversations';
import { listMessages, type StoredMessage } from '../../data/messages';
import { emptySessionState } from '../../data/session-state';
import { loadAttachedMemoryPacks, turnMemoryOwners, type MemoryOwner } from '../../memory';
import type { ProviderConfig } from '../../models/providers/provider-types';
import {
  readModelAssignments,
  resolveModelAssignment,
} from '../../models/tasks/model-assignments';
import { collectModelText } from '../../models/tasks/collect-text';
import { providerIdentity } from '../../models/tasks/task-deps';
import { type DirectoryAccessEntry, resolveShellEnvironment } from '../../tools';
import { fitMessagesToBudget } from '../context/fit-to-budget';
import { buildSystemPrompt } from '../prompt/system-prompt';
import { protectPromptInputs } from '../prompt/turn-system-prompt';
import { readConversationSession } from '../../data/conversation-session';
import type { SessionTurnDeps } from '../session/turn-deps';
import { readTurnInputsAt, turnSetting } from '../session/turn-inputs';
import { buildTurnPrompt } from '../session/turn-prompt';
import { refuseToolOutput, ToolOutputProtection } from '../loop/data-protection';

export const SIDE_REPLY_ASSIGNMENT = 'side_reply';

const BTW_MODE = [
  '## BTW Mode',
  '- This is a side question from the user.',
  '- Use the current conversation as background context only.',
  '- Answer briefly and directly.',
  '- Do not assume the main task has changed.',
  '- Do not mention tools, permissions, or internal runtime details.',
].join('\n');

export type SideReplyEvent =
  | { type: 'text_delta'; delta: string }
  | { type: 'reasoning_delta'; delta: string }
  | { type: 'error'; message: string };

export interface SideReplyRequest {
  question: string;
  conversationId?: string | null;
  provider: ProviderConfig;
  availableProviders: ProviderConfig[];
  model: string;
  /** The model assignment to prefer; the given provider and model otherwise. */
  assignmentId?: string;
  workspacePath?: string | null;
  directoryAccess?: DirectoryAccessEntry[];
  customInstructions?: string | null;
  workingStyle?: string | null;
  onEvent?: (event: SideReplyEvent) => void;
  signal?: AbortSignal;
  /** The tool outputs of the conversation's history reach the model redacted. */
  dataProtectionToolOutputsEnabled?: boolean;
  /** Owners beyond the conversation's own whose memory packs the reply carries; none without. */
  memoryOwners?: readonly MemoryOwner[];
  /** Earlier exchanges to answer with, oldest first, after the conversation's own messages. */
  history?: readonly { role: 'user' | 'assistant'; content: string }[];
  /** Told which model answers, before it streams. */
  onStart?: (target: { providerId: string; model: string; source: 'assignment' | 'fallback' | null }) => void;
}

export interface SideReplyResult {
  text: string;
  reasoning: string;
  /** The tokens the provider reported for the reply, as recorded with its model task. */
  usage: { inputTokens: number; outputTokens: number };
  finishReason: string | null;
}


/** The conversation's stored rows and session state; none for a question without one. */
async function conversationContext(conversationId: string | null | undefined) {
  const conversation = conversationId ? await getConversation(conversationId) : null;
  if (!conversation) return { conversation: null, stored: [], state: emptySessionState() };
  const [stored, session] = await Promise.all([
    listMessages(conversation.id),
    readConversationSession(conversation.sessionId ?? conversation.id),
  ]);
  return { conversation, stored, state: session?.state ?? emptySessionState() };
}

function sideRow(
  id: string,
  role: 'user' | 'assistant',
  content: string,
  after: readonly StoredMessage[],
  conversationId: string,
): StoredMessage {
  const last = after[after.length - 1];
  return {
    id,
    conversationId,
    role,
    content,
    toolCalls: null,
    metadata: null,
    sequence: (last?.sequence ?? 0) + 1,
    createdAt: new Date().toISOString(),
  };
}

export async function runEphemeralSideReply(
  request: SideReplyRequest,
  deps: SessionTurnDeps,
): Promise<SideReplyResult> {
  const assignments = request.assignmentId
    ? await readModelAssignments(deps.assignmentSettings).catch(() => ({}))
    : {};
  const resolved = resolveModelAssignment({
    assignmentId: request.assignmentId ?? '',
    assignments,
    providers: request.availableProviders,
    fallbackProvider: request.provider,
    fallbackModel: request.model,
  });
  const providerConfig = resolved?.providerConfig ?? request.provider;
  const model = resolved?.model ?? request.model;

  const { conversation, stored, state } = await conversationContext(request.conversationId);
  const inputs = await readTurnInputsAt(
    {
      content: request.question,
      model,
      providerConfig,
      customInstructions: request.customInstructions,
      workingStyle: request.workingStyle,
      allowShellAccess: false,
      allowWebAccess: false,
      allowWebSearch: false,
    },
    conversation,
    deps,
    {
      workspacePath: conversation?.workspacePath ?? request.workspacePath ?? null,
      directoryAccess: request.directoryAccess ?? [],
    },
  );
  const setting = turnSetting(inputs, {
    shellEnvironment: resolveShellEnvironment({ hostPlatform: inputs.hostPlatform }),
    modelInput: request.question,
    coreTools: [],
    availableToolNames: [],
  });
  if (request.memoryOwners) {
    const owners = conversation
      ? await turnMemoryOwners(conversation, inputs.workingStyle.id, request.memoryOwners)
      : request.memoryOwners;
    setting.attachedMemoryPacks = await loadAttachedMemoryPacks(owners);
  }
  const rows: StoredMessage[] = [...stored];
  const rowConversation = conversation?.id ?? '';
  (request.history ?? []).forEach((entry, index) =>
    rows.push(sideRow(`side-history-${index}`, entry.role, entry.content, rows, rowConversation)),
  );
  rows.push(sideRow('side-question', 'user', request.question, rows, rowConversation));
  const prompt = buildTurnPrompt(setting, rows, state);
  // The compacted context holds stored tool results: they are redacted as the messages' are.
  const protection = request.dataProtectionToolOutputsEnabled
    ? new ToolOutputProtection(deps.loopServices.redactToolOutput ?? refuseToolOutput, request.signal)
    : null;
  const promptInputs = await protectPromptInputs(prompt.inputs, protection);
  const systemPrompt = `${buildSystemPrompt(promptInputs)}\n\n${BTW_MODE}`;
  const fitInput = {
    systemPrompt,
    messages: prompt.messages,
    promptBudgetTokens: inputs.budget.promptBudgetTokens,
    calibrationFactor: state.promptUsage?.calibrationFactor,
  };
  let fitted = fitMessagesToBudget(fitInput);
  if (!fitted.fits) fitted = fitMessagesToBudget({ ...fitInput, aggressive: true });
  const messages = protection ? await protection.protectMessages(fitted.messages) : fitted.messages;

  request.onStart?.({ providerId: providerConfig.id, model, source: resolved?.source ?? null });
  const tracker = deps.modelTasks.startModelRequest({
    task: SIDE_REPLY_ASSIGNMENT,
    provider: providerIdentity(providerConfig),
    model,
    assignmentId: request.assignmentId,
    assignmentSource: resolved?.source,
    assignmentConfigured: resolved?.configured,
    conversationId: conversation?.id,
  });
  const collected = await collectModelText(
    deps.modelTasks.createAdapter(providerConfig),
    {
      model,
      systemPrompt,
      messages,
      maxOutputTokens: inputs.budget.reservedOutputTokens,
      signal: request.signal,
    },
    tracker,
    (event) => {
      if (
        event.type === 'text_delta' ||
        event.type === 'reasoning_delta' ||
        event.type === 'error'
      )
        request.onEvent?.(event);
    },
  );
  if (collected.error !== null && collected.text === '') throw new Error(collected.error);
  return { text: collected.text, reasoning: collected.reasoning, usage: collected.usage, finishReason: collected.finishReason };
}
