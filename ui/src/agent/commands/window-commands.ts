// The chat screen's answers to the built-in commands, on the open conversation's card ("/btw"
// is answered before, beside a running turn).
import type { SessionState } from '../../data/session-state';
import type { CommandReply } from '../assistant/conversation-views';
import type { WindowGoalTarget } from '../goal/window-goal';
import { errorMessage } from '../../lib/backend';
import type { ModelChoice } from '../../models/lists/model-selection';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { ParsedBuiltinCommand } from './command-table';
import { runWindowCompact, type WindowCompactDeps } from './compact-command';
import { runAiCommand, type AiCommandDeps } from './ai-command';
import { helpText } from './help-text';
import { runModelCommand, type ModelCommandDeps } from './model-command';
import { recapText } from './recap';
import { statusLines, statusRecord, type StatusInput } from './status-text';
import { availableSkillsText, type InstalledSkill } from '../../skills';
import { AUTO_REFINE_CARD_TITLE, type FinishRefinement } from './refinement';
import { OPEN_CLOUD_SETTINGS_EVENT } from '../../account';
import { runSyncCommand, type SyncCommand, syncHelpLines } from '../../sync';

export interface StoredSession {
  status: 'active' | 'archived';
  state: SessionState;
}

/** What a command sees of the chat it was typed in, and the provider and model of a send there. */
export type WindowCommandTarget = WindowGoalTarget & {
  model: { provider: ProviderConfig; model: string } | null;
};

export interface WindowCommandDeps extends Omit<WindowCompactDeps, 'setCard' | 'showNotice'> {
  setCard(conversationId: string, reply: CommandReply): void;
  clearCard(conversationId: string): void;
  /** The screen's notice, for a card without a chat to show it in. */
  showNotice(message: string): void;
  readSession(sessionId: string): Promise<StoredSession | null>;
  /** The status of the chat apart from its session. */
  statusOf(conversationId: string | null): Promise<Omit<StatusInput, 'title' | 'session' | 'quickActions'>>;
  newConversation(): Promise<void>;
  goal(args: string, target: WindowCommandTarget): Promise<void>;
  models: ModelCommandDeps;
  ai: AiCommandDeps;
  providers(): readonly ProviderConfig[];
  /** Makes the model the chat's, as picking it in the composer does. */
  chooseModel(conversationId: string | null, choice: ModelChoice): Promise<void>;
  /** The installed skills of the personal library and the chat's workspace. */
  listSkills(conversationId: string | null): Promise<InstalledSkill[]>;
  /** Finishes the chat's Auto Refine run; answers its message. */
  finishPlaybookRefinement: FinishRefinement;
}

const WINDOW_QUICK_ACTIONS = [
  '/new',
  '/goal status',
  '/ai status',
  '/model list',
  '/model use <id>',
  '/list-skills',
  '/recap',
  '/help',
  '/btw <question>',
];

async function windowModelCommand(
  deps: WindowCommandDeps,
  args: string,
  conversationId: string | null,
  show: (title: string, content: string, error?: string) => void,
): Promise<void> {
  try {
    const answer = await runModelCommand(deps.models, {
      key: conversationId ? `chat:${conversationId}` : 'chat:draft',
      args,
      providers: deps.providers(),
    });
    if (answer.kind === 'reply') return show(answer.title, answer.content);
    const { providerId, providerName, model } = answer.choice;
    await deps.chooseModel(conversationId, { providerId, model });
    show('Model updated', `Using ${providerName} - ${model} now.`);
  } catch (error) {
    show('Available models', '', errorMessage(error));
  }
}

export async function runWindowCommand(
  deps: WindowCommandDeps,
  parsed: ParsedBuiltinCommand,
  target: WindowCommandTarget,
): Promise<void> {
  const name = parsed.command.name;
  const show = (
    title: string,
    content: string,
    error?: string,
    fields: Pick<CommandReply, 'status'> = {},
  ) => {
    if (!target.conversationId) return deps.showNotice(error ?? content);
    const card = { command: name, title, content, ...(error ? { error } : {}), ...fields };
    deps.setCard(target.conversationId, card);
  };
  const session = target.sessionId ? await deps.readSession(target.sessionId) : null;
  switch (name) {
    case 'goal':
      return deps.goal(parsed.args, target);
    case 'help':
      return show(
        'Quick actions',
        [
          helpText({
            approvals: false,
            refinementActive: session?.state.activePlaybookRefinementRun != null,
          }),
          ...syncHelpLines(),
        ].join('\n'),
      );
    case 'status': {
      const input: StatusInput = {
        ...(await deps.statusOf(target.conversationId)),
        title: 'This chat right now',
        session,
        contextMakeup: true,
        quickActions: WINDOW_QUICK_ACTIONS,
      };
      return show(input.title, statusLines(input).join('\n'), undefined, {
        status: statusRecord(input),
      });
    }
    case 'recap':
      return show('Recap', recapText('Recap', session?.state ?? null));
    case 'compact':
      return runWindowCompact(deps, target);
    case 'new':
      if (target.conversationId) deps.clearCard(target.conversationId);
      return deps.newConversation();
    case 'model':
      return windowModelCommand(deps, parsed.args, target.conversationId, show);
    case 'list-skills':
      try {
        return show('Available skills', availableSkillsText(await deps.listSkills(target.conversationId)));
      } catch (error) {
        return show('Installed skills', '', errorMessage(error));
      }
    case 'ai':
      try {
        return show('Local AI', await runAiCommand(deps.ai, parsed.args));
      } catch (error) {
        return show('Local AI', '', errorMessage(error));
      }
    case 'playbook-finish-refinement':
      try {
        if (target.conversationId) {
          deps.setCard(target.conversationId, { command: name, title: AUTO_REFINE_CARD_TITLE, content: '', isStreaming: true });
        }
        return show(AUTO_REFINE_CARD_TITLE, await deps.finishPlaybookRefinement(target, deps.providers()));
      } catch (error) {
        return show(AUTO_REFINE_CARD_TITLE, '', errorMessage(error));
      }
    case 'btw':
      // answered beside the running turn before commands get here
      return;
  }
}

/** Answers a Data Sync command on the chat's card, shown streaming while it works. */
export async function runWindowSyncCommand(
  deps: Pick<WindowCommandDeps, 'setCard' | 'showNotice'>,
  command: SyncCommand,
  target: Pick<WindowCommandTarget, 'conversationId'>,
): Promise<void> {
  const { conversationId } = target;
  if (conversationId) {
    deps.setCard(conversationId, { command: command.name, title: 'Data Sync', content: '', isStreaming: true });
  }
  const answer = await runSyncCommand(command.name, {
    openCloudSettings: () => window.dispatchEvent(new Event(OPEN_CLOUD_SETTINGS_EVENT)),
  }).catch((error: unknown) => ({ title: 'Data Sync', content: '', error: errorMessage(error) }));
  if (!conversationId) return deps.showNotice(answer.error ?? answer.content);
  deps.setCard(conversationId, { command: command.name, ...answer, isStreaming: false });
}
