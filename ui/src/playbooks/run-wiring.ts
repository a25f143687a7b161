// Playbook runs bound to the window's chat, conversations, providers and Data Protection.
import { appSessionTurnDeps, chatRuntime, runEphemeralSideReply } from '../agent';
import { updateConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { useSettingsStore } from '../data/settings-store';
import { appDataProtection, conversationProtection, protectTaskTurn } from '../data-protection';
import { useProvidersStore } from '../models/providers/providers-store';
import { botProcessor, openBotLocalChat } from '../agents';
import type { AgentRunDeps } from './agent-run';
import {
  beginPlaybookAutoRefinementRun,
  getPlaybookAutoRefinementBlockReason,
  type CompletedPlaybookRun,
} from './auto-refine-runs';
import { touchPlaybookUsage } from './playbook-records';
import type { ChatRunDeps, DryRunDeps } from './playbook-run';

/** Opens the Auto Refine run of a completed run; a failure is only logged. */
function beginAutoRefine(run: CompletedPlaybookRun): void {
  void beginPlaybookAutoRefinementRun(run).catch((error: unknown) =>
    console.warn('[playbooks] Auto Refine did not start for this run', error),
  );
}

/** A playbook turn's text under its Data Protection switches, originals kept as Settings say. */
const protectPlaybookTurn: ChatRunDeps['protect'] = (turn) =>
  protectTaskTurn(appDataProtection, {
    ...turn,
    keepOriginals: useSettingsStore.getState().flags.data_protection_persist_originals_for_reveal,
  });

const conversationOf = (id: string) =>
  useConversationsStore.getState().conversations.find((candidate) => candidate.id === id);

export function appChatRunDeps(): ChatRunDeps {
  const runtime = chatRuntime();
  return {
    providers: () => useProvidersStore.getState().providers,
    conversation: conversationOf,
    async startConversation(input) {
      const created = await useConversationsStore.getState().startConversation(input);
      runtime.assistant.getState().activateEmptyConversation(created.id);
      await runtime.openConversation(created.id);
      return conversationOf(created.id) ?? created;
    },
    async updateConversation(id, fields) {
      await updateConversation(id, fields);
      await useConversationsStore.getState().loadConversations();
    },
    sendPrompt: (args) => runtime.assistant.getState().sendPrompt(args),
    protect: protectPlaybookTurn,
    autoRefineBlock: (playbook, conversation) =>
      getPlaybookAutoRefinementBlockReason(playbook, conversation.id, conversation.sessionId),
    onCompleted: beginAutoRefine,
    warn: (message, error) => console.warn(message, error),
  };
}

export const appDryRunDeps: DryRunDeps = {
  providers: () => useProvidersStore.getState().providers,
  chatProtection: conversationProtection,
  protect: protectPlaybookTurn,
  sideReply: (request) => runEphemeralSideReply(request, appSessionTurnDeps()),
};

/** A run handed to a running agent, through the window's agent processor. */
export function appAgentRunDeps(): AgentRunDeps {
  return {
    openChat: (botId) => openBotLocalChat(botId),
    async updateConversation(id, fields) {
      await updateConversation(id, fields);
      await useConversationsStore.getState().loadConversations();
    },
    submit: async (prompt) => (await botProcessor()?.submitBotPrompt(prompt)) ?? false,
    autoRefineBlock: (playbook, conversation) =>
      getPlaybookAutoRefinementBlockReason(playbook, conversation.id, conversation.sessionId),
    onCompleted: beginAutoRefine,
    touchUsage: (playbookId) =>
      touchPlaybookUsage(playbookId, 'run').then(
        () => undefined,
        (error: unknown) => console.warn('[playbooks] the usage of a deleted playbook was not recorded', error),
      ),
  };
}
