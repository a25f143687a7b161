// The built-in commands for agents: the chat-bot processor hands a command typed to an agent (from
// a chat app, the window or a phone) here with its context, and sends the answer back as the
// agent's reply; local prompts also get the reply card through the context's sink.
import type { ChatProtection } from '../../data-protection';
import { withActivity } from '../../data/session-state';
import { type InstalledSkill, listSkillsText } from '../../skills';
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { CommandReply } from '../assistant/conversation-views';
import {
  AGENT_NEEDS_MODEL,
  runAgentGoalCommand,
  type AgentGoalConversation,
  type AgentGoalDeps,
} from '../goal/agent-goal';
import { sideQuestionActivity } from '../side-reply/btw-command';
import type { SideReplyRequest, SideReplyResult } from '../side-reply/side-reply';
import type {
  ManualCompactionRequest,
  ManualCompactionResult,
} from '../session/manual-compaction';
import type { ParsedBuiltinCommand } from './command-table';
import {
  AGENT_COMPACT_NO_CONVERSATION,
  AGENT_COMPACT_PROGRESS,
  agentCompactAnswer,
  agentCompactRefusal,
} from './compact-command';
import { helpText } from './help-text';
import { runAiCommand, type AiCommandDeps } from './ai-command';
import { runModelCommand, type ModelCommandDeps } from './model-command';
import { AUTO_REFINE_CARD_TITLE, type FinishRefinement } from './refinement';
import { recapText } from './recap';
import { AGENT_QUICK_ACTIONS, statusLines } from './status-text';
import type { StoredSession } from './window-commands';

export type AgentPromptOrigin = 'chat' | 'local' | 'remote';

/** What the commands read of the agent's record. */
export interface AgentCommandBot {
  name: string | null;
  providerId: string | null;
  model: string | null;
  workspacePath: string | null;
  runtimeId: string | null;
  approvalMode: string | null;
  workingStyleLabel: string | null;
  /** Shell access as the tool catalog would offer it for this runtime and host. */
  terminalAccess: boolean;
  webAccess: boolean;
  /** The chat the agent is bound to; null when it has none. */
  bindingPlatform: string | null;
}

/** A conversation of the agent's scope, as the commands need it. */
export interface AgentCommandConversation {
  id: string;
  sessionId: string;
  providerId: string | null;
  model: string | null;
  workspacePath: string | null;
}

export interface ModelSelection {
  providerId: string;
  model: string;
}

export interface AgentCommandContext {
  botId: string;
  bot: AgentCommandBot;
  scopeKey: string;
  origin: AgentPromptOrigin;
  /** The scope's active conversation, when there is one. */
  conversation: AgentCommandConversation | null;
  /** What the agent's chat protects; side replies and compactions follow it. */
  dataProtection: ChatProtection;
  sender: string | null;
  senderName: string | null;
  channelId: string | null;
  chatId: string | null;
  customInstructions: string | null;
  providers: readonly ProviderConfig[];
  /** The reply card of a local prompt, shown in the window while the command runs. */
  reply?(conversationId: string, card: CommandReply): void;
  /** Runs a local prompt's long work as the conversation's turn, which the window can stop. */
  hold?<T>(conversationId: string, work: (signal: AbortSignal) => Promise<T>): Promise<T>;
}

/** What the dispatcher gives back to the processor. */
export interface AgentCommandResult {
  content: string;
  conversationId?: string;
  selection?: ModelSelection;
  localReply?: CommandReply;
}

export interface AgentCommandDeps {
  goals: AgentGoalDeps;
  readSession(sessionId: string): Promise<StoredSession | null>;
  /** The scope's conversation, made when missing with the title seed. */
  scopeConversation(
    context: AgentCommandContext,
    titleSeed: string,
  ): Promise<AgentCommandConversation>;
  /** A fresh conversation for the scope with the current selection; the old one is left. */
  resetScopeConversation(
    context: AgentCommandContext,
    titleSeed: string,
    selection: ModelSelection | null,
  ): Promise<AgentCommandConversation>;
  /** A side reply under the chat's protection: redacted, or refused when it cannot be checked. */
  sideReply(request: SideReplyRequest, protection: ChatProtection): Promise<SideReplyResult>;
  compact(request: ManualCompactionRequest): Promise<ManualCompactionResult>;
  models: ModelCommandDeps;
  ai: AiCommandDeps;
  /** Makes the model the agent's and, when there is one, the active conversation's. */
  chooseModel(context: AgentCommandContext, selection: ModelSelection): Promise<void>;
  /** Output Trimming and Rideruv Adur as the settings have them. */
  flags(): { contextSaver: boolean; rideruvAdur: boolean };
  /** The installed skills of the personal library and the workspace. */
  listSkills(workspacePath: string | null): Promise<InstalledSkill[]>;
  finishPlaybookRefinement: FinishRefinement;
  warn(message: string, error?: unknown): void;
}

/** The conversation's provider and model, each falling back to the agent's, while configured. */
export function agentSelection(context: AgentCommandContext): {
  selection: ModelSelection;
  provider: ProviderConfig;
} | null {
  const providerId = context.conversation?.providerId ?? context.bot.providerId;
  const model = context.conversation?.model ?? context.bot.model;
  if (!providerId || !model) return null;
  const provider = context.providers.find((entry) => entry.id === providerId);
  return provider ? { selection: { providerId, model }, provider } : null;
}

const CARD_TITLES: Record<string, string> = {
  goal: 'Goal',
  ai: 'Local AI',
  model: 'Available models',
  status: 'Agent status',
  recap: 'Session recap',
  new: 'Fresh session',
  btw: 'Side reply',
  help: 'Quick actions',
  'list-skills': 'Installed skills',
  'playbook-finish-refinement': AUTO_REFINE_CARD_TITLE,
};

function result(
  command: string,
  content: string,
  extra: Omit<AgentCommandResult, 'content' | 'localReply'> & { title?: string } = {},
): AgentCommandResult {
  const { title, ...rest } = extra;
  return {
    content,
    ...rest,
    localReply: { command, title: title ?? CARD_TITLES[command] ?? 'Command result', content },
  };
}

/** The active conversation the reply belongs to, when there is one. */
function onConversationOf(context: AgentCommandContext): { conversationId?: string } {
  return context.conversation ? { conversationId: context.conversation.id } : {};
}

async function sideQuestion(
  deps: AgentCommandDeps,
  context: AgentCommandContext,
  question: string,
): Promise<AgentCommandResult> {
  if (question === '') return result('btw', 'Use `/btw <question>` for a side question.');
  const chosen = agentSelection(context);
  if (!chosen) return result('btw', AGENT_NEEDS_MODEL);
  const conversation =
    context.origin === 'local'
      ? await deps.scopeConversation(context, question)
      : context.conversation;
  const asked = `[${context.senderName ?? context.sender ?? 'User'}]: ${question}`;
  let streamed = '';
  let text: string;
  let answered = false;
  try {
    const answer = await deps.sideReply(
      {
        question: asked,
        conversationId: conversation?.id ?? null,
        provider: chosen.provider,
        availableProviders: [...context.providers],
        model: chosen.selection.model,
        assignmentId: 'side_reply',
        workspacePath: conversation?.workspacePath ?? context.bot.workspacePath,
        customInstructions: context.customInstructions,
        onEvent(event) {
          if (event.type !== 'text_delta' || !conversation || !context.reply) return;
          streamed += event.delta;
          context.reply(conversation.id, {
            command: 'btw',
            title: 'Side reply',
            content: streamed,
            prompt: question,
            isStreaming: true,
          });
        },
      },
      context.dataProtection,
    );
    text = answer.text.trim() === '' ? 'No side reply available.' : answer.text;
    answered = true;
  } catch (error) {
    text = streamed !== '' ? streamed : errorMessage(error);
  }
  if (conversation) {
    await deps.goals.sessions
      .update(conversation.sessionId, (state) =>
        withActivity(state, sideQuestionActivity(question, answered)),
      )
      .catch((error: unknown) =>
        deps.warn('[bot-processor] failed to record the side question', error),
      );
  }
  return {
    ...result('btw', text, conversation ? { conversationId: conversation.id } : {}),
    localReply: { command: 'btw', title: 'Side reply', content: text, prompt: question },
  };
}

async function compactContext(
  deps: AgentCommandDeps,
  context: AgentCommandContext,
): Promise<AgentCommandResult> {
  const conversation = context.conversation;
  const chosen = agentSelection(context);
  let answer;
  if (!conversation) answer = agentCompactRefusal(AGENT_COMPACT_NO_CONVERSATION);
  else if (!chosen) answer = agentCompactRefusal(AGENT_NEEDS_MODEL);
  else {
    const compact = (signal?: AbortSignal) =>
      deps.compact({
        conversationId: conversation.id,
        providerConfig: chosen.provider,
        model: chosen.selection.model,
        availableProviders: [...context.providers],
        workspacePath: conversation.workspacePath ?? context.bot.workspacePath,
        customInstructions: context.customInstructions,
        allowShellAccess: context.bot.terminalAccess,
        allowWebAccess: context.bot.webAccess,
        dataProtectionToolOutputsEnabled: context.dataProtection.toolOutputs,
        signal,
      });
    context.reply?.(conversation.id, AGENT_COMPACT_PROGRESS);
    answer = await agentCompactAnswer(() =>
      context.hold ? context.hold(conversation.id, compact) : compact(),
    );
  }
  return {
    content: answer.content,
    ...(conversation ? { conversationId: conversation.id } : {}),
    localReply: answer.card,
  };
}

async function modelCommand(
  deps: AgentCommandDeps,
  context: AgentCommandContext,
  args: string,
): Promise<AgentCommandResult> {
  const answer = await runModelCommand(deps.models, {
    key: `bot:${context.botId}:${context.scopeKey}`,
    args,
    providers: context.providers,
  });
  const onConversation = onConversationOf(context);
  if (answer.kind === 'reply') {
    return result('model', answer.content, { ...onConversation, title: answer.title });
  }
  const { providerId, providerName, model } = answer.choice;
  const selection = { providerId, model };
  await deps.chooseModel(context, selection);
  return result('model', `This agent now uses ${providerName} - ${model}.`, {
    ...onConversation,
    selection,
    title: 'Model updated',
  });
}

async function statusOf(
  deps: AgentCommandDeps,
  context: AgentCommandContext,
  session: StoredSession | null,
): Promise<string> {
  const chosen = agentSelection(context);
  const flags = deps.flags();
  const bot = context.bot;
  const scope = context.origin === 'chat' ? (context.chatId ?? '') : 'Local chat';
  return statusLines({
    title: bot.name ? `${bot.name} right now` : 'Agent right now',
    providerName: chosen?.provider.name ?? null,
    model: chosen?.selection.model ?? context.conversation?.model ?? bot.model,
    workspacePath: context.conversation?.workspacePath ?? bot.workspacePath,
    workingStyleLabel: bot.workingStyleLabel,
    runtime: bot.runtimeId,
    terminalAccess: bot.terminalAccess,
    webAccess: bot.webAccess,
    outputTrimming: bot.terminalAccess && flags.contextSaver,
    rideruvAdur: flags.rideruvAdur,
    approvalMode: bot.approvalMode,
    channel: bot.bindingPlatform ? `${bot.bindingPlatform} • ${scope}` : 'Not connected',
    session,
    quickActions: AGENT_QUICK_ACTIONS,
  }).join('\n');
}

/** Answers one built-in command typed to an agent; a failure becomes the reply, never a throw. */
export async function dispatchAgentCommand(
  deps: AgentCommandDeps,
  context: AgentCommandContext,
  parsed: ParsedBuiltinCommand,
): Promise<AgentCommandResult> {
  const name = parsed.command.name;
  try {
    const session = context.conversation
      ? await deps.readSession(context.conversation.sessionId)
      : null;
    const onConversation = onConversationOf(context);
    switch (name) {
      case 'help':
        return result(
          'help',
          helpText({
            approvals: true,
            refinementActive: session?.state.activePlaybookRefinementRun != null,
          }),
        );
      case 'status':
        return result('status', await statusOf(deps, context, session), onConversation);
      case 'recap': {
        const title = context.bot.name ? `${context.bot.name} recap` : 'Agent recap';
        return result('recap', recapText(title, session?.state ?? null), onConversation);
      }
      case 'new': {
        const selection = agentSelection(context)?.selection ?? null;
        const fresh = await deps.resetScopeConversation(context, 'Fresh session', selection);
        return result('new', 'Started a fresh session for this agent.', {
          conversationId: fresh.id,
          ...(selection ? { selection } : {}),
        });
      }
      case 'btw':
        return await sideQuestion(deps, context, parsed.args);
      case 'compact':
        return await compactContext(deps, context);
      case 'model':
        return await modelCommand(deps, context, parsed.args);
      case 'list-skills':
        return result(
          name,
          listSkillsText(
            await deps.listSkills(context.conversation?.workspacePath ?? context.bot.workspacePath),
          ),
        );
      case 'ai':
        return result('ai', await runAiCommand(deps.ai, parsed.args), onConversation);
      case 'goal': {
        const active = context.conversation;
        const toTarget = (conversation: AgentCommandConversation): AgentGoalConversation => ({
          conversationId: conversation.id,
          sessionId: conversation.sessionId,
        });
        const answer = await runAgentGoalCommand(deps.goals, {
          args: parsed.args,
          botId: context.botId,
          sender: context.sender,
          senderName: context.senderName,
          channelId: context.channelId,
          chatId: context.chatId,
          conversation: active ? toTarget(active) : null,
          hasModel: agentSelection(context) !== null,
          conversationForGoal: async (goal) =>
            toTarget(active ?? (await deps.scopeConversation(context, goal))),
        });
        return {
          content: answer.content,
          ...(answer.conversationId ? { conversationId: answer.conversationId } : {}),
          ...(answer.card ? { localReply: answer.card } : {}),
        };
      }
      case 'playbook-finish-refinement': {
        const chat = {
          conversationId: context.conversation?.id ?? null,
          sessionId: context.conversation?.sessionId ?? null,
        };
        return result(name, await deps.finishPlaybookRefinement(chat, context.providers), onConversation);
      }
    }
  } catch (error) {
    const message = errorMessage(error);
    return {
      content: message,
      localReply: {
        command: name,
        title: CARD_TITLES[name] ?? 'Command result',
        content: '',
        error: message,
      },
    };
  }
}
