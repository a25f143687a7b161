// What a session turn reads before it starts: the workspace and the directories it may use, the
// capability flags, instructions, working style and workspace profile, the host, the prompt
// budget and the model assignments.
import { getConversation, readDirectoryAccess, type Conversation } from '../../data/conversations';
import { hasConversationMessages } from '../../data/messages';
import type { PromptBudget } from '../../models/budget/prompt-budget';
import { getVisionSupport, visionCapabilities } from '../../models/lists/model-capabilities';
import { readModelAssignments, type ModelAssignments } from '../../models/tasks/model-assignments';
import type { DirectoryAccessEntry } from '../../tools';
import { readDirectoryEntries } from '../../lib/directory-list';
import type { PromptSkill, WorkingStyle, WorkspaceProfileFile } from '../prompt/inputs';
import { loadInstructions, type MergedInstructions } from '../prompt/instructions';
import { readWorkingStyle } from '../prompt/custom-working-styles';
import { loadWorkspaceProfile, WORKSPACE_PROFILE_SETTING } from '../prompt/workspace-profile';
import { readTurnRulesForTurn } from '../rules/rule-store';
import { ensureConversationWorkspacePath } from '../../data/conversation-session';
import type { SessionTurnDeps } from './turn-deps';
import type { TurnSetting } from './turn-prompt';
import type { TurnOpening, TurnSettingReads } from './turn-opening';
import type { SessionTurnRequest } from './turn-types';

export type { TurnOpening, TurnSettingReads };

export interface TurnInputs {
  workspacePath: string | null;
  directoryAccess: DirectoryAccessEntry[];
  flags: TurnSetting['flags'];
  instructions: MergedInstructions;
  workingStyle: WorkingStyle;
  profileFiles: WorkspaceProfileFile[];
  skills: PromptSkill[];
  hostPlatform: string | undefined;
  cavemanTalkEnabled: boolean;
  budget: PromptBudget;
  assignments: ModelAssignments;
}

type TurnRequestInputs = Omit<SessionTurnRequest, 'conversationId'>;

export function capabilityFlags(request: TurnRequestInputs): TurnSetting['flags'] {
  return {
    allowShellAccess: request.allowShellAccess,
    allowFileEdits: request.allowFileEdits,
    allowWebAccess: request.allowWebAccess,
    allowWebSearch: request.allowWebSearch ?? request.allowWebAccess ?? true,
    searchLensEnabled: request.searchLensEnabled,
    allowSubagents: request.allowSubagents,
    allowComputerUse: request.allowComputerUse,
    computerUseImages:
      request.allowComputerUse === true &&
      visionCapabilities(getVisionSupport(request.providerConfig, request.model)).includes(
        'computer_use_images',
      ),
    shellAvailable: request.allowShellAccess !== false,
  };
}

/** What stays the same for the whole turn: the inputs and what the turn made of them. */
export function turnSetting(
  inputs: TurnInputs,
  made: Pick<TurnSetting, 'shellEnvironment' | 'modelInput' | 'coreTools' | 'availableToolNames'>,
): TurnSetting {
  return {
    workspacePath: inputs.workspacePath,
    directoryAccess: inputs.directoryAccess,
    instructions: inputs.instructions,
    workingStyle: inputs.workingStyle,
    profileFiles: inputs.profileFiles,
    skills: inputs.skills,
    cavemanTalkEnabled: inputs.cavemanTalkEnabled,
    flags: inputs.flags,
    budget: inputs.budget,
    ...made,
  };
}

export interface TurnPlace {
  workspacePath: string | null;
  directoryAccess: DirectoryAccessEntry[];
}

type EarlyReadDeps = Pick<
  SessionTurnDeps,
  'getSetting' | 'hostPlatform' | 'assignmentSettings' | 'gitSummary'
>;

export async function readTurnOpening(
  conversationId: string,
  getSetting: SessionTurnDeps['getSetting'],
): Promise<TurnOpening> {
  const [conversation, storedAccess, rules, hasMessages] = await Promise.all([
    getConversation(conversationId),
    readDirectoryAccess(conversationId),
    readTurnRulesForTurn(getSetting),
    hasConversationMessages(conversationId),
  ]);
  return { conversation, storedAccess, rules, hasMessages };
}

/**
 * The opening reads with the turn's settings and the repository summary of the workspace the
 * send settled asked beside them, so that the backend answers all of them in one round.
 */
export function readTurnOpeningWith(
  conversationId: string,
  deps: EarlyReadDeps,
  workspacePath: string | null | undefined,
): Promise<TurnOpening> {
  const settings = startTurnSettingReads(deps);
  const settledGit = workspacePath
    ? { workspacePath, summary: deps.gitSummary(workspacePath) }
    : undefined;
  settledGit?.summary.catch(() => undefined);
  return readTurnOpening(conversationId, deps.getSetting).then((opening) => ({
    ...opening,
    settings,
    settledGit,
  }));
}

/** The repository summary of the turn's workspace: the one asked early when it is the same. */
export function turnGitSummary(
  opening: TurnOpening,
  workspacePath: string | null,
  deps: Pick<SessionTurnDeps, 'gitSummary'>,
): Promise<string | null> | null {
  if (!workspacePath) return null;
  const early = opening.settledGit;
  return early?.workspacePath === workspacePath ? early.summary : deps.gitSummary(workspacePath);
}

/** The workspace and directories of a turn; the stored conversation's come before the request's. */
export async function readTurnPlace(
  request: SessionTurnRequest,
  conversation: Conversation,
  storedAccess: unknown,
): Promise<TurnPlace> {
  const workspacePath = await ensureConversationWorkspacePath(
    request.conversationId,
    conversation.workspacePath ?? request.workspacePath,
  );
  const directoryAccess = readDirectoryEntries(storedAccess ?? request.directoryAccess ?? []);
  return { workspacePath, directoryAccess };
}

/** Starts the turn's setting reads; a session turn starts them beside its opening reads. */
export function startTurnSettingReads(deps: EarlyReadDeps): TurnSettingReads {
  const reads: TurnSettingReads = {
    workingStyleFallback: deps.getSetting<string>('default_working_style').catch(() => null),
    profileEnabled: deps
      .getSetting<boolean>(WORKSPACE_PROFILE_SETTING)
      .then((enabled) => enabled === true)
      .catch(() => false),
    cavemanTalk: deps.getSetting<boolean>('caveman_talk_enabled').catch(() => null),
    hostPlatform: deps.hostPlatform(),
    assignments: readModelAssignments(deps.assignmentSettings).catch(() => ({})),
  };
  // Read before they are waited for: a failure shows where it is waited for.
  reads.hostPlatform.catch(() => undefined);
  return reads;
}

/**
 * The working style of a turn: the request's, the conversation's, else the default setting's; a
 * custom style whose row cannot be read counts as unknown.
 */
export async function turnWorkingStyle(
  request: TurnRequestInputs,
  conversation: Pick<Conversation, 'workingStyle'> | null,
  settings: TurnSettingReads,
): Promise<WorkingStyle> {
  const chosen = request.workingStyle ?? conversation?.workingStyle;
  return readWorkingStyle(chosen, await settings.workingStyleFallback);
}

/**
 * The inputs of a turn whose workspace and directories are already settled; `pendingBudget` is
 * the prompt budget and `settings` the setting reads when the caller started them already.
 */
export async function readTurnInputsAt(
  request: TurnRequestInputs,
  conversation: Pick<Conversation, 'workingStyle'> | null,
  deps: SessionTurnDeps,
  place: TurnPlace,
  pendingBudget: Promise<PromptBudget> = deps.resolveBudget(request.providerConfig, request.model),
  settings: TurnSettingReads = startTurnSettingReads(deps),
): Promise<TurnInputs> {
  const { workspacePath, directoryAccess } = place;
  const [instructions, workingStyle, profile, hostPlatform, caveman, budget, assignments, skills] =
    await Promise.all([
      loadInstructions(
        workspacePath,
        directoryAccess,
        request.customInstructions,
        deps.readTextFile,
      ),
      turnWorkingStyle(request, conversation, settings),
      loadWorkspaceProfile(workspacePath, settings.profileEnabled, {
        readTextFile: deps.readTextFile,
        fileExists: deps.fileExists,
      }),
      settings.hostPlatform,
      settings.cavemanTalk,
      pendingBudget,
      settings.assignments,
      deps.promptSkills ? deps.promptSkills(workspacePath) : Promise.resolve([]),
    ]);
  return {
    workspacePath,
    directoryAccess,
    flags: capabilityFlags(request),
    instructions,
    workingStyle,
    profileFiles: profile.files,
    skills,
    hostPlatform,
    cavemanTalkEnabled: caveman === true,
    budget,
    assignments,
  };
}
