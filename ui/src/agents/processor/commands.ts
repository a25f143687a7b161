// The built-in commands and goal mode as the processor calls them: a command typed to an agent,
// the goal step after each turn and the check that a queued goal prompt is still current.
import {
  type AgentCommandContext,
  type AgentCommandConversation,
  type AgentCommandDeps,
  type AgentCommandWiring,
  type CommandReply,
  continueAgentGoalAfterTurn,
  dispatchAgentCommand,
  goalOf,
  isQueuedItemCurrent,
  parseBuiltinCommand,
  readWorkingStyle,
} from '../../agent';
import { useSettingsStore } from '../../data/settings-store';
import type { Conversation } from '../../data/conversations';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { BotConversationInput } from '../../data/bot-conversations';
import type { BotCommandInput, BotProcessorDeps } from './processor-deps';
import type { ProcessorBot } from './types';

export interface AgentCommandHookDeps {
  /** The command dependencies over the scope's conversations the processor hands in. */
  commandDeps(wiring: AgentCommandWiring): AgentCommandDeps;
  providers(): ProviderConfig[];
  getOrCreate(input: BotConversationInput): Promise<Conversation>;
  reset(input: BotConversationInput): Promise<Conversation>;
  /** Makes the model the agent's and, when given, the conversation's. */
  chooseModel(
    botId: string,
    conversationId: string | null,
    selection: { providerId: string; model: string },
  ): Promise<void>;
  refreshSession?(sessionId: string): void;
  /** The window's card and hold on a conversation, for local prompts. */
  showCard?(conversationId: string, card: CommandReply): void;
  hold?<T>(conversationId: string, work: (signal: AbortSignal) => Promise<T>): Promise<T>;
}

const commandConversation = (conversation: Conversation): AgentCommandConversation => ({
  id: conversation.id,
  sessionId: conversation.sessionId ?? conversation.id,
  providerId: conversation.providerId,
  model: conversation.model,
  workspacePath: conversation.workspacePath,
});

function scopeInput(
  bot: ProcessorBot,
  scopeKey: string,
  titleSeed: string,
  selection: { providerId: string | null; model: string | null },
): BotConversationInput {
  return {
    botId: bot.id,
    scopeKey,
    titleSeed,
    workspacePath: bot.workspace_path,
    directoryAccess: bot.directory_access,
    providerId: selection.providerId,
    model: selection.model,
    searchLensEnabled: bot.search_lens_enabled,
    dataProtectionEnabled: bot.data_protection_enabled,
    dataProtectionToolOutputsEnabled: bot.data_protection_tool_outputs_enabled,
  };
}

export function agentCommandHooks(
  hooks: AgentCommandHookDeps,
): Pick<BotProcessorDeps, 'runCommand' | 'continueGoal' | 'isStaleGoalPrompt'> {
  const depsFor = (bot: ProcessorBot, scopeKey: string) =>
    hooks.commandDeps({
      async scopeConversation(context, titleSeed) {
        const selection = { providerId: bot.provider_id, model: bot.model };
        return commandConversation(
          await hooks.getOrCreate(scopeInput(bot, scopeKey, titleSeed, context.conversation ?? selection)),
        );
      },
      async resetScopeConversation(_context, titleSeed, selection) {
        const chosen = selection ?? { providerId: bot.provider_id, model: bot.model };
        return commandConversation(await hooks.reset(scopeInput(bot, scopeKey, titleSeed, chosen)));
      },
      chooseModel: (context, selection) =>
        hooks.chooseModel(bot.id, context.conversation?.id ?? null, selection),
      // The backend announces the queued goal prompt with an agent update, which wakes the drain.
      queued: () => undefined,
      refreshSession: hooks.refreshSession,
    });

  // The goal steps and the session reads use no scope.
  const unscoped = async (): Promise<never> => {
    throw new Error('No agent scope here');
  };
  const sharedDeps = hooks.commandDeps({
    scopeConversation: unscoped,
    resetScopeConversation: unscoped,
    chooseModel: unscoped,
    queued: () => undefined,
    refreshSession: hooks.refreshSession,
  });

  return {
    async runCommand(input: BotCommandInput) {
      const parsed = parseBuiltinCommand(input.text);
      if (!parsed) return null;
      const { bot } = input;
      const context: AgentCommandContext = {
        botId: bot.id,
        bot: {
          name: bot.name,
          providerId: bot.provider_id,
          model: bot.model,
          workspacePath: bot.workspace_path,
          runtimeId: bot.runtime_id,
          approvalMode: bot.approval_mode,
          workingStyleLabel: (
            await readWorkingStyle(
              bot.working_style,
              useSettingsStore.getState().defaultWorkingStyle,
            )
          ).label,
          terminalAccess: bot.shell_access_enabled,
          webAccess: bot.web_access_enabled,
          bindingPlatform: bot.channel_binding?.platform ?? null,
        },
        scopeKey: input.scopeKey,
        origin: input.origin === 'channel' ? 'chat' : input.origin,
        conversation: input.conversation ? commandConversation(input.conversation) : null,
        dataProtection: input.dataProtection,
        sender: input.sender,
        senderName: input.senderName,
        channelId: input.channelId || null,
        chatId: input.chatId || null,
        customInstructions: bot.custom_instructions,
        providers: hooks.providers(),
        ...(input.origin === 'local' ? { reply: hooks.showCard, hold: hooks.hold } : {}),
      };
      return dispatchAgentCommand(depsFor(bot, input.scopeKey), context, parsed);
    },
    async continueGoal(input) {
      await continueAgentGoalAfterTurn(
        sharedDeps.goals,
        {
          botId: input.bot.id,
          sender: input.sender,
          senderName: input.senderName,
          channelId: input.channelId || null,
          chatId: input.chatId || null,
        },
        {
          sessionId: input.sessionId,
          answer: input.answer,
          provider: input.provider,
          model: input.model,
          conversationId: input.conversation.id,
        },
      );
    },
    async isStaleGoalPrompt(_botId, queued) {
      const sessionId = queued.metadata?.sessionId;
      if (!sessionId) return true;
      const session = await sharedDeps.readSession(sessionId);
      return !isQueuedItemCurrent(queued.metadata, session ? goalOf(session.state) : null);
    },
  };
}
