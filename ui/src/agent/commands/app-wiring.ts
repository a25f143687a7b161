// The built-in commands of the window and of agents, bound to the chat's stores, the stored
// sessions and the settings.
import type { StoreApi } from 'zustand/vanilla';
import { listInstalledSkills } from '../../skills';
import type { Conversation } from '../../data/conversations';
import { getAppDb } from '../../data/app-db';
import { getSessionRecord } from '../../data/sessions';
import { normalizeSessionState } from '../../data/session-state';
import { useSettingsStore } from '../../data/settings-store';
import { listProviderModels } from '../../models/lists/model-list-loader';
import type { ModelChoice } from '../../models/lists/model-selection';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { AssistantState } from '../assistant/assistant-store';
import { runWindowGoalCommand, type WindowGoalDeps } from '../goal/window-goal';
import { readWorkingStyle } from '../prompt/custom-working-styles';
import { backendAgentGoals } from '../goal/agent-backend';
import type { AgentGoalDeps } from '../goal/agent-goal';
import { appGoalEngine } from '../goal/app-wiring';
import { runManualContextCompaction } from '../session/manual-compaction';
import { appSessionTurnDeps, type SessionTurnDeps } from '../session/turn-deps';
import { runProtectedSideReply, type SideReplyGuard } from '../side-reply/protected-side-reply';
import { invoke } from '../../lib/backend';
import { recordManagedRuntime } from '../../models/local-runtime/managed-record';
import { localAiStatusText, type AiCommandDeps } from './ai-command';
import type { AgentCommandDeps } from './agent-commands';
import type { ModelCatalogChoice } from '../../models/providers/model-catalog';
import type { ModelCommandDeps } from './model-command';
import { installLocalModel } from './model-install';
import { recommendLocalModel } from './model-recommend';
import { finishPlaybookRefinement } from './refinement';
import type { StoredSession, WindowCommandDeps } from './window-commands';
import { appDataProtection, conversationProtection } from '../../data-protection';

/** A session's status and state; null when there is no such session. */
export async function readSession(sessionId: string): Promise<StoredSession | null> {
  const record = await getSessionRecord(await getAppDb(), sessionId);
  return record ? { status: record.status, state: normalizeSessionState(record.stateJson) } : null;
}

const capitalized = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

// "/model" lists each provider's models afresh, keeping what it gets in the list cache; the
// pending choices of the window's chats and of the agents' scopes live here until the app quits.
const modelCommandDeps: ModelCommandDeps = {
  listModels: (provider) => listProviderModels(provider, { bypassCache: true }),
  pending: new Map<string, readonly ModelCatalogChoice[]>(),
  async removeLocalModel(model) {
    const removal = await invoke('remove_local_ai_model', { model });
    await recordManagedRuntime(removal.status, { source: 'slash_model_remove' });
    const installed = await invoke('list_local_ai_models').then(
      (list) => list.models.length,
      () => null,
    );
    return `${removal.message}\n\n${localAiStatusText(removal.status, installed)}`;
  },
  // The backend pulls and serves llama.cpp models on this platform.
  installLocalModel: (request) =>
    installLocalModel(
      {
        pull: (model) => invoke('pull_local_ai_model', { model }),
        async restart() {
          const control = await invoke('control_local_ai', { action: 'restart' }).catch(() =>
            invoke('control_local_ai', { action: 'start' }),
          );
          await recordManagedRuntime(control.status, { source: 'slash_model_install' });
          const installed = await invoke('list_local_ai_models').then(
            (list) => list.models.length,
            () => null,
          );
          return localAiStatusText(control.status, installed);
        },
      },
      'llamacpp',
      request,
    ),
  recommendLocalModel: () =>
    recommendLocalModel({
      detect: () => invoke('detect_local_ai'),
      listModels: () => invoke('list_local_ai_models'),
    }),
};

// "/ai" drives the backend's managed runtime and records it in `managed_services`.
const aiCommandDeps: AiCommandDeps = {
  detect: () => invoke('detect_local_ai'),
  listModels: () => invoke('list_local_ai_models'),
  control: (action) => invoke('control_local_ai', { action }),
  record: recordManagedRuntime,
};

export interface WindowCommandWiring {
  assistant: StoreApi<AssistantState>;
  goal: WindowGoalDeps;
  conversation(id: string): Conversation | undefined;
  providers(): ProviderConfig[];
  showNotice(message: string): void;
  newConversation(): Promise<void>;
  chooseModel(conversationId: string | null, choice: ModelChoice): Promise<void>;
}

export function appWindowCommandDeps(wiring: WindowCommandWiring): WindowCommandDeps {
  return {
    setCard: (conversationId, reply) =>
      wiring.assistant.getState().setCommandReply(conversationId, reply),
    clearCard: (conversationId) =>
      wiring.assistant.getState().setCommandReply(conversationId, null),
    showNotice: wiring.showNotice,
    readSession,
    async statusOf(conversationId) {
      const conversation = conversationId ? wiring.conversation(conversationId) : undefined;
      const provider = wiring.providers().find((entry) => entry.id === conversation?.providerId);
      const settings = useSettingsStore.getState();
      const style = await readWorkingStyle(conversation?.workingStyle, settings.defaultWorkingStyle);
      const workspace = conversation?.workspacePath ?? null;
      const intent = capitalized(settings.contextScoutIntent);
      const depth = capitalized(settings.contextScoutDepth);
      const scout =
        conversation?.botId || !workspace
          ? 'Unavailable'
          : settings.flags.context_scout_enabled
            ? `On · ${intent} · ${depth}`
            : 'Off';
      return {
        providerName: provider?.name ?? null,
        model: conversation?.model ?? null,
        workspacePath: workspace,
        workingStyleLabel: style.label,
        // The shell runs on this host; the window's chat always has the web tools.
        terminalAccess: true,
        webAccess: true,
        outputTrimming: settings.flags.context_saver_enabled,
        rideruvAdur: settings.flags.caveman_talk_enabled,
        zividuzEduze: scout,
      };
    },
    listSkills(conversationId) {
      const conversation = conversationId ? wiring.conversation(conversationId) : undefined;
      return listInstalledSkills(conversation?.workspacePath ?? null);
    },
    holdConversation: (conversationId, work) =>
      wiring.assistant.getState().holdConversation(conversationId, work),
    async compact(conversationId, chosen, signal) {
      const conversation = wiring.conversation(conversationId);
      const protection = await conversationProtection(conversationId);
      return runManualContextCompaction({
        conversationId,
        providerConfig: chosen.provider,
        model: chosen.model,
        availableProviders: wiring.providers(),
        workspacePath: conversation?.workspacePath ?? null,
        // As the window's chat turns have it.
        allowWebAccess: true,
        dataProtectionToolOutputsEnabled: protection.toolOutputs,
        signal,
      });
    },
    reloadMessages: (conversationId) => wiring.assistant.getState().loadMessages(conversationId),
    newConversation: wiring.newConversation,
    goal: (args, target) => runWindowGoalCommand(wiring.goal, target, args),
    models: modelCommandDeps,
    ai: aiCommandDeps,
    providers: wiring.providers,
    chooseModel: wiring.chooseModel,
    finishPlaybookRefinement,
  };
}

/** What the chat-bot processor supplies: the scope's conversations and the agent's drain. */
export type AgentCommandWiring = Pick<
  AgentCommandDeps,
  'scopeConversation' | 'resetScopeConversation' | 'chooseModel'
> &
  Pick<AgentGoalDeps, 'queued' | 'refreshSession'>;

/** The turn services and the redactor the agents' side replies and compactions run with. */
export interface AgentCommandServices {
  turnDeps(): SessionTurnDeps;
  protection: SideReplyGuard['protection'];
}

const appAgentCommandServices: AgentCommandServices = {
  turnDeps: appSessionTurnDeps,
  protection: appDataProtection,
};

/** The agents' built-in commands bound to the stored sessions, settings and backend queue. */
export function appAgentCommandDeps(
  wiring: AgentCommandWiring,
  services: AgentCommandServices = appAgentCommandServices,
): AgentCommandDeps {
  const warn = (message: string, error?: unknown) => console.warn(message, error);
  return {
    goals: {
      ...appGoalEngine,
      backend: backendAgentGoals,
      queued: wiring.queued,
      refreshSession: wiring.refreshSession,
      warn,
    },
    readSession,
    scopeConversation: wiring.scopeConversation,
    resetScopeConversation: wiring.resetScopeConversation,
    chooseModel: wiring.chooseModel,
    models: modelCommandDeps,
    ai: aiCommandDeps,
    sideReply: (request, protects) =>
      runProtectedSideReply(
        request,
        { choice: async () => protects, protection: services.protection },
        services.turnDeps(),
      ),
    compact: (request) => runManualContextCompaction(request, services.turnDeps()),
    listSkills: listInstalledSkills,
    finishPlaybookRefinement,
    flags() {
      const { flags } = useSettingsStore.getState();
      return { contextSaver: flags.context_saver_enabled, rideruvAdur: flags.caveman_talk_enabled };
    },
    warn,
  };
}
