// One helper's turn: a new conversation of its own, the assignment as its user message, and the
// tools its preset allows.
import type { TurnEvent } from '../agent/assistant/live-answer';
import type { RunSessionTurn, SessionTurnResult } from '../agent/session/turn-types';
import type { Conversation, NewConversation } from '../data/conversations';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { DirectoryAccessEntry, PermissionAnswer, ToolCall } from '../tools/types';
import { assignmentMessage, helperInstructions } from './assignment';
import { presetToolPolicy } from './presets';
import { cut } from './text';
import type { MissionDraft, TaskCard, TaskForcePreset } from './types';

export interface SubagentServices {
  createConversation(input: NewConversation): Promise<Pick<Conversation, 'id'>>;
  runTurn: RunSessionTurn;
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
  const conversation = await services.createConversation({
    ...(request.conversationId ? { id: request.conversationId } : {}),
    title: cut(`${preset.name}: ${card.title}`, 80),
    workspacePath: place.workspacePath ?? null,
    directoryAccess: place.directoryAccess ?? [],
    providerId: place.providerConfig.id,
    model: place.model,
  });
  const result = await services.runTurn({
    content: assignmentMessage({ draft, card, preset, policy }),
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
