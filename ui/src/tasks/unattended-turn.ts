// One unattended agent turn of a task, in a new conversation of its own.
import { RESPONSE_STOPPED_TEXT, type RunSessionTurn } from '../agent';
import { createConversation } from '../data/conversations';
import { ensureManagedChatWorkspace } from '../data/managed-chat-workspace';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { MemoryOwner } from '../memory';
import type { PermissionAnswer, ToolCall } from '../tools';
import {
  PROMPT_UNCHECKED_TEXT,
  type ProtectedTaskTurn,
  type TaskTurnText,
} from '../data-protection';

export const PROVIDER_GONE_TEXT =
  'The scheduled run failed because its provider is no longer available.';

export interface TurnServices {
  providers(): ProviderConfig[];
  runTurn: RunSessionTurn;
  /** Data Protection of the turn; absent means it is not set up. */
  /** Without `protectToolOutputs`, the application's tool-output switch decides. */
  protectTurn?(turn: TaskTurnText & { protectPrompt: boolean; protectToolOutputs?: boolean }): Promise<ProtectedTaskTurn>;
}

export interface UnattendedTurn {
  /** The task whose memory packs the turn carries. */
  taskId: string;
  title: string;
  workspacePath: string | null;
  providerId: string;
  model: string;
  prompt: string;
  storedText: string;
  allowShellAccess: boolean;
  allowWebAccess: boolean;
  allowWebSearch: boolean;
  permission: PermissionAnswer | ((call: ToolCall) => PermissionAnswer);
  dataProtection: boolean;
  protectToolOutputs?: boolean;
  /** Owners beyond the task whose memory packs the turn carries. */
  memoryOwners?: readonly MemoryOwner[];
  /** The failure when the provider is gone, when it is not the generic one. */
  providerGoneText?: string;
}

export interface TurnOutcome {
  conversationId: string;
  conversationTitle: string;
  answer: string;
  providerId: string;
  model: string;
}

/** Runs the turn; throws the text the run fails with, also when the model's answer failed. */
export async function runUnattendedTurn(
  services: TurnServices,
  turn: UnattendedTurn,
): Promise<TurnOutcome> {
  const providers = services.providers();
  const provider = providers.find((candidate) => candidate.id === turn.providerId);
  if (!provider) throw new Error(turn.providerGoneText ?? PROVIDER_GONE_TEXT);
  if (turn.dataProtection && !services.protectTurn) throw new Error(PROMPT_UNCHECKED_TEXT);
  const texts = { prompt: turn.prompt, storedText: turn.storedText };
  const { permission } = turn;
  const protectedTurn: ProtectedTaskTurn = services.protectTurn
    ? await services.protectTurn({
        ...texts,
        protectPrompt: turn.dataProtection,
        ...(turn.protectToolOutputs === undefined ? {} : { protectToolOutputs: turn.protectToolOutputs }),
      })
    : { ...texts, protectToolOutputs: false };
  // A run without a folder of its own works in its chat's managed one, stored with the new chat
  // instead of written to it at the turn's start.
  const id = crypto.randomUUID();
  const workspacePath = turn.workspacePath?.trim() || (await ensureManagedChatWorkspace(id));
  const conversation = await createConversation({
    id,
    title: turn.title,
    workspacePath,
    providerId: provider.id,
    model: turn.model,
  });
  // The session stores a failed answer in the conversation; for the run it is a failure.
  const failures: string[] = [];
  const result = await services.runTurn({
    content: protectedTurn.prompt,
    persistedUserContent: protectedTurn.storedText,
    modelInputContent: protectedTurn.prompt,
    userMetadata: protectedTurn.userMetadata,
    dataProtectionToolOutputsEnabled: protectedTurn.protectToolOutputs,
    keepTitle: true,
    conversationId: conversation.id,
    model: turn.model,
    providerConfig: provider,
    availableProviders: providers,
    workspacePath,
    memoryOwners: [{ ownerType: 'scheduled_job', ownerId: turn.taskId }, ...(turn.memoryOwners ?? [])],
    allowShellAccess: turn.allowShellAccess,
    allowWebAccess: turn.allowWebAccess,
    allowWebSearch: turn.allowWebSearch,
    requestPermission: async (call) => (typeof permission === 'function' ? permission(call) : permission),
    onEvent: (event) => {
      if (event.type === 'error') failures.push(event.message.trim());
    },
  });
  const [failure] = failures;
  if (failure !== undefined) throw new Error(failure || RESPONSE_STOPPED_TEXT);
  return {
    conversationId: conversation.id,
    conversationTitle: turn.title,
    answer: result.assistantContent,
    providerId: provider.id,
    model: turn.model,
  };
}
