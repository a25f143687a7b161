// What the model sees in a session turn: the provider messages of the stored rows, the system
// prompt inputs and the estimate of both, rebuilt whenever the rows or the session change.
import type { StoredMessage } from '../../data/messages';
import type { ModelMessage, ModelToolDefinition } from '../../models/adapters/types';
import type { PromptBudget } from '../../models/budget/prompt-budget';
import type { DirectoryAccessEntry, ShellEnvironment } from '../../tools';
import { readCompactedContext } from '../context/compacted-context';
import type { LoopPromptBudget } from '../loop/request';
import type { PromptMemoryPack, PromptSkill, SystemPromptInputs, WorkingStyle, WorkspaceProfileFile } from '../prompt/inputs';
import type { MergedInstructions } from '../prompt/instructions';
import { buildPromptProfile, type PromptProfile } from '../prompt/prompt-profile';
import { estimatePromptUsage, type PromptUsage } from '../prompt/prompt-usage';
import { type AttachmentExpansion, buildProviderMessages } from '../prompt/provider-messages';
import { isExcludedFromContext, type ConversationRow } from '../../data/stored-rows';
import { CHAT_COMMAND_NAMES } from '../send/chat-commands';
import { conversationRow } from './session-compaction';
import type { PromptUsageRecord, SessionState } from '../../data/session-state';
import type { TurnCapabilityFlags } from './turn-types';

/** What stays the same for the whole turn. */
export interface TurnSetting {
  workspacePath: string | null;
  directoryAccess: DirectoryAccessEntry[];
  instructions: MergedInstructions;
  workingStyle: WorkingStyle;
  profileFiles: WorkspaceProfileFile[];
  /** The enabled installed skills; the prompt profile picks which it describes. */
  skills?: readonly PromptSkill[];
  cavemanTalkEnabled: boolean;
  shellEnvironment: ShellEnvironment;
  flags: TurnCapabilityFlags & {
    allowWebSearch: boolean;
    computerUseImages: boolean;
    shellAvailable: boolean;
  };
  budget: PromptBudget;
  modelInput: string;
  coreTools: readonly ModelToolDefinition[];
  /** Every tool the turn can load; the prompt names only what these can do. */
  availableToolNames: readonly string[];
  gitContext?: string | null;
  /** The conversation's working brief as its prompt section shows it. */
  workingBrief?: string | null;
  /** The memory packs mounted on the turn's owners. */
  attachedMemoryPacks?: readonly PromptMemoryPack[];
  /** What the attachments of the user rows add, by message id. */
  attachmentExpansions?: ReadonlyMap<string, AttachmentExpansion>;
}

export interface TurnPrompt {
  rows: ConversationRow[];
  contextRows: ConversationRow[];
  messages: ModelMessage[];
  profile: PromptProfile;
  inputs: SystemPromptInputs;
  usage: PromptUsage;
}

export function loopBudget(budget: PromptBudget): LoopPromptBudget {
  return {
    contextWindowTokens: budget.contextWindowTokens,
    reservedOutputTokens: budget.reservedOutputTokens,
    promptBudgetTokens: budget.promptBudgetTokens,
    compactAtTokens: budget.compactAtTokens,
    compactToTokens: budget.compactToTokens,
  };
}

export function buildTurnPrompt(
  setting: TurnSetting,
  stored: readonly StoredMessage[],
  state: SessionState,
): TurnPrompt {
  const rows = stored.map(conversationRow);
  const contextRows = rows.filter((row) => !isExcludedFromContext(row));
  const calibrationFactor = state.promptUsage?.calibrationFactor;
  const messages = buildProviderMessages({
    rows: contextRows,
    promptBudgetTokens: setting.budget.promptBudgetTokens,
    calibrationFactor,
    modelInput: setting.modelInput,
    expansions: setting.attachmentExpansions,
  });
  const { profile, workingBrief, attachedMemoryPacks } = buildPromptProfile({
    promptBudgetTokens: setting.budget.promptBudgetTokens,
    userText: setting.modelInput,
    skills: setting.skills ?? [],
    workingBrief: setting.workingBrief,
    attachedMemoryPacks: setting.attachedMemoryPacks,
    allowSubagents: setting.flags.allowSubagents,
  });
  const inputs: SystemPromptInputs = {
    workspacePath: setting.workspacePath,
    directoryAccess: setting.directoryAccess,
    gitContext: setting.gitContext ?? null,
    workingStyle: setting.workingStyle,
    cavemanTalkEnabled: setting.cavemanTalkEnabled,
    skills: profile.skills,
    omittedSkillNames: profile.omittedSkillNames,
    customInstructions: setting.instructions.customInstructions,
    workspaceProfileFiles: setting.profileFiles,
    workingBrief,
    attachedMemoryPacks,
    compactionSummary: state.contextSummary,
    compactedContext: readCompactedContext(state.compactedContext),
    systemPromptMode: profile.systemPromptMode,
    shellEnvironment: setting.shellEnvironment,
    allowShellAccess: setting.flags.allowShellAccess,
    shellAvailable: setting.flags.shellAvailable,
    allowWebAccess: setting.flags.allowWebAccess,
    allowWebSearch: setting.flags.allowWebSearch,
    allowSubagents: profile.allowSubagents,
    allowComputerUse: setting.flags.allowComputerUse,
    computerUseImages: setting.flags.computerUseImages,
    coreToolNames: setting.coreTools.map((tool) => tool.name),
    availableToolNames: setting.availableToolNames,
    chatCommands: CHAT_COMMAND_NAMES,
  };
  const usage = estimatePromptUsage({
    promptInputs: inputs,
    messages,
    tools: setting.coreTools,
    calibrationFactor,
    projectInstructions: setting.instructions.projectInstructions,
    projectInstructionSourceCount: setting.instructions.projectSourceCount,
  });
  return { rows, contextRows, messages, profile, inputs, usage };
}

/** The session's record of the prompt's size against the budget, with the last request's counts. */
export function promptUsageRecord(
  budget: PromptBudget,
  prompt: TurnPrompt,
  last: Pick<PromptUsageRecord, 'lastInputTokens' | 'lastOutputTokens' | 'calibrationFactor'>,
): PromptUsageRecord {
  return {
    updatedAt: new Date().toISOString(),
    source: budget.source,
    sourceDetail: budget.sourceDetail,
    contextWindowTokens: budget.contextWindowTokens,
    reservedOutputTokens: budget.reservedOutputTokens,
    promptBudgetTokens: budget.promptBudgetTokens,
    compactAtTokens: budget.compactAtTokens,
    compactToTokens: budget.compactToTokens,
    estimatedPromptTokens: prompt.usage.estimatedPromptTokens,
    estimatedLiveContextTokens: prompt.usage.estimatedLiveContextTokens,
    liveMessageCount: prompt.contextRows.length,
    ...last,
    breakdown: prompt.usage.breakdown as unknown as Record<string, unknown>,
  };
}
