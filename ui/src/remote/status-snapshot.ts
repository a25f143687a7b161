// The status of an agent and its chat as a phone shows it: model, switches, session, context
// budget, standing goal and plan.
import type { ProcessorBot } from '../agents';
import type { Conversation } from '../data/conversations';
import type { SessionState } from '../data/session-state';
import { goalOf } from '../agent';
import type { ProviderConfig } from '../models/providers/provider-types';
import { summarizePlanTasks } from '../remote-envelopes/phone-forms';

export interface StatusInput {
  agent: ProcessorBot;
  conversation: Conversation | null;
  session: { status: 'active' | 'archived'; state: SessionState } | null;
  providers: readonly ProviderConfig[];
  workingStyleLabel: string | null;
  searchLensEnabled: boolean;
  settings: { contextSaverEnabled: boolean; cavemanTalkEnabled: boolean };
  now?: Date;
}

export function statusSnapshot(input: StatusInput) {
  const { agent, conversation, session } = input;
  const providerId = conversation?.providerId ?? agent.provider_id;
  const state = session?.state ?? null;
  const usage = state?.promptUsage ?? null;
  const goal = state ? goalOf(state) : null;
  return {
    agentId: agent.id,
    agentName: agent.name?.trim() || agent.workspace_path?.trim() || 'Agent',
    agentStatus: agent.status,
    conversationId: conversation?.id ?? null,
    conversationTitle: conversation?.title ?? null,
    providerName: input.providers.find((provider) => provider.id === providerId)?.name ?? null,
    providerId,
    model: conversation?.model ?? agent.model,
    workspacePath: conversation?.workspacePath ?? agent.workspace_path,
    workingStyleLabel: input.workingStyleLabel,
    shellAccessEnabled: agent.shell_access_enabled,
    webAccessEnabled: agent.web_access_enabled,
    searchLensEnabled: input.searchLensEnabled,
    contextSaverEnabled: input.settings.contextSaverEnabled,
    cavemanTalkEnabled: input.settings.cavemanTalkEnabled,
    contextSaverSavedTokens: state?.contextSaver.estimatedSavedTokens ?? 0,
    sessionStatus: session?.status ?? null,
    turnCount: state?.turnCount ?? 0,
    hasContextSummary: Boolean(state?.contextSummary),
    contextWindowTokens: usage?.contextWindowTokens ?? null,
    promptBudgetTokens: usage?.promptBudgetTokens ?? null,
    estimatedPromptTokens: usage?.estimatedPromptTokens ?? null,
    compactAtTokens: usage?.compactAtTokens ?? null,
    lastInputTokens: usage?.lastInputTokens ?? null,
    lastOutputTokens: usage?.lastOutputTokens ?? null,
    promptBreakdown: usage?.breakdown ?? null,
    goalStatus: goal?.status ?? null,
    goalText: goal?.goal ?? null,
    goalTurnsUsed: goal?.turnsUsed ?? null,
    goalMaxTurns: goal?.maxTurns ?? null,
    planTasks: summarizePlanTasks(state?.tasks ?? []),
    queueLength: agent.queue_length,
    capturedAt: (input.now ?? new Date()).toISOString(),
  };
}
