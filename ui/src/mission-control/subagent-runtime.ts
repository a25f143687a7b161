// One helper's turn: a new conversation of its own, the assignment as its user message, and the
// tools its preset allows.
import type { RunSessionTurn, SessionTurnResult, TurnEvent } from '../agent';
import type { Conversation, NewConversation } from '../data/conversations';
import type { ProtectedTaskTurn } from '../data-protection';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { DirectoryAccessEntry, PermissionAnswer, ToolCall } from '../tools';
import { assignmentMessage, helperInstructions } from './assignment';
import { presetToolPolicy } from './presets';
import { cut } from './text';
import type { MissionDraft, TaskCard, TaskForcePreset } from './types';

export interface SubagentServices {
  createConversation(input: NewConversation): Promise<Pick<Conversation, 'id'>>;
  runTurn: RunSessionTurn;
  /**
   * Data Protection of the helper's turn as its source chat has it: the assignment redacted, tool
   * outputs protected; a turn that cannot be checked does not start.
   */
  protectTurn?(assignment: string, card: TaskCard): Promise<ProtectedTaskTurn>;
}

/** Where and with which model a helper runs. */
export interface HelperPlace {
  providerConfig: ProviderConfig;
  availableProviders?: ProviderConfig[];
  model: string;
  workspacePath?: string | null;
  directoryAccess?: DirectoryAccessEntry[];
}

export interface SubagentRequest {
  preset: TaskForcePreset;
  draft: MissionDraft;
  card: TaskCard;
  place: HelperPlace;
  conversationId?: string;
  signal?: AbortSignal;
  onEvent?: (event: TurnEvent) => void;
  requestPermission: (call: ToolCall) => Promise<PermissionAnswer>;
}

export interface SubagentResult {
  result: SessionTurnResult;
  conversationId: string;
  presetId: string;
  cardId: string;
}

export async function spawnSubagent(
  services: SubagentServices,
  request: SubagentRequest,
): Promise<SubagentResult> {
  const { preset, draft, card, place } = request;
  const policy = presetToolPolicy(preset);
  const assignment = assignmentMessage({ draft, card, preset, policy });
  const turn: ProtectedTaskTurn = services.protectTurn
    ? await services.protectTurn(assignment, card)
    : { prompt: assignment, storedText: assignment, protectToolOutputs: false };
  const conversation = await services.createConversation({
    ...(request.conversationId ? { id: request.conversationId } : {}),
    title: cut(`${preset.name}: ${card.title}`, 80),
    workspacePath: place.workspacePath ?? null,
    directoryAccess: place.directoryAccess ?? [],
    providerId: place.providerConfig.id,
    model: place.model,
  });
  const result = await services.runTurn({
    content: turn.prompt,
    persistedUserContent: turn.storedText,
    modelInputContent: turn.prompt,
    userMetadata: turn.userMetadata,
    dataProtectionToolOutputsEnabled: turn.protectToolOutputs,
    customInstructions: helperInstructions(preset, policy),
    conversationId: conversation.id,
    keepTitle: true,
    providerConfig: place.providerConfig,
    availableProviders: place.availableProviders,
    model: place.model,
    workspacePath: place.workspacePath ?? null,
    directoryAccess: place.directoryAccess,
    allowSubagents: false,
    allowShellAccess: policy.shell,
    allowFileEdits: policy.editFiles,
    allowWebAccess: policy.web || policy.webSearch,
    allowWebSearch: policy.webSearch,
    signal: request.signal,
    onEvent: request.onEvent,
    requestPermission: request.requestPermission,
  });
  return { result, conversationId: conversation.id, presetId: preset.id, cardId: card.id };
}
