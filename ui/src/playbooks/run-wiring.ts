// Playbook runs bound to the window's chat, conversations, providers and Data Protection.
import { chatRuntime } from '../agent/chat-runtime';
import { runEphemeralSideReply } from '../agent/side-reply/side-reply';
import { appSessionTurnDeps } from '../agent/session/turn-deps';
import { updateConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { useSettingsStore } from '../data/settings-store';
import { appDataProtection } from '../data-protection/app-protection';
import { protectTaskTurn } from '../data-protection/task-protection';
import { useProvidersStore } from '../models/providers/providers-store';
import { openBotLocalChat } from '../agents/agent-chats';
import { beginPlaybookAutoRefinementRun, getPlaybookAutoRefinementBlockReason } from './auto-refine-runs';
import { buildPlaybookRunRequest, hasInputErrors, validatePlaybookInputs } from './playbook-prompts';
import { touchPlaybookUsage } from './playbook-records';
import { PlaybookInputError, type ChatRunDeps } from './playbook-run';
import { isBuiltInPlaybookId, type Playbook } from './playbook-types';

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
    protect: (turn) =>
      protectTaskTurn(appDataProtection, {
        ...turn,
        keepOriginals: useSettingsStore.getState().flags.data_protection_persist_originals_for_reveal,
      }),
    autoRefineBlock: (playbook, conversation) =>
      getPlaybookAutoRefinementBlockReason(playbook, conversation.id, conversation.sessionId),
    onCompleted: (run) =>
      void beginPlaybookAutoRefinementRun(run).catch((error: unknown) =>
        console.warn('[playbooks] Auto Refine did not start for this run', error),
      ),
    warn: (message, error) => console.warn(message, error),
  };
}

export const appDryRunDeps = {
  providers: () => useProvidersStore.getState().providers,
  sideReply: (request: Parameters<typeof runEphemeralSideReply>[0]) =>
    runEphemeralSideReply(request, appSessionTurnDeps()),
};

/** Hands the run request to a running agent in its window chat; the agent runs it with its own model. */
export async function runPlaybookInAgent(
  playbook: Playbook,
  inputValues: Readonly<Record<string, string>>,
  botId: string,
): Promise<void> {
  const validated = validatePlaybookInputs(playbook.manifest.inputs, inputValues);
  if (hasInputErrors(validated)) throw new PlaybookInputError(validated);
  await openBotLocalChat(botId);
  const sent = await chatRuntime().send(buildPlaybookRunRequest(playbook, validated).prompt);
  if (sent && !isBuiltInPlaybookId(playbook.id)) await touchPlaybookUsage(playbook.id, 'run');
}
