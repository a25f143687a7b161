// What extensions add to the window's sends: virtual models that pick a model for each message,
// knowledge providers, slash commands and pre-send hooks. The extensions platform sets them; the
// chat reads the latest.
import type { ExtensionInvoker } from '../../tools';
import type { KnowledgeProviders } from './knowledge-context';
import type { VirtualModelRouter } from './virtual-routing';
import type { MessageMilestone } from './milestones';

/** An extension's slash command as the slash browser lists it. */
export interface BrowsableExtensionCommand {
  name: string;
  description: string;
  argumentHint?: string;
}

/** What a pre-send hook decided about a message. */
export interface PreSendOutcome {
  decision: 'block' | 'replace' | 'suggest';
  title: string;
  message: string;
  text?: string;
}

export interface PreSendInput {
  text: string;
  originalText: string;
  conversationId: string;
  workspacePath: string | null;
  providerId: string;
  model: string;
}

export type PreSendCheck = (input: PreSendInput) => Promise<PreSendOutcome | null>;

/** Tells the extensions' post-message hooks about a turn milestone. */
export type MilestoneNotifier = (milestone: MessageMilestone) => void;

/** What an extension's slash command answered, to show as a card; null when no command has the name. */
export interface SlashCommandReply {
  command: string;
  title: string;
  content: string;
  error?: string;
}

export type SlashCommandRunner = (content: string) => Promise<SlashCommandReply | null>;

export class SendContributions {
  private preSendCheck: PreSendCheck | null = null;
  private slashRunner: SlashCommandRunner | null = null;
  private slashList: readonly BrowsableExtensionCommand[] = [];
  private routerList: readonly VirtualModelRouter[] = [];
  private invoke: ExtensionInvoker | null = null;
  private knowledgeProviders: KnowledgeProviders | null = null;
  private milestoneNotifier: MilestoneNotifier | null = null;
  private readonly listeners = new Set<() => void>();

  setVirtualModels(list: readonly VirtualModelRouter[]): void {
    this.routerList = [...list];
    for (const listener of this.listeners) listener();
  }

  /** Calls `listener` on every change of the virtual models or slash commands; answers the unsubscribe. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setInvoker(invoker: ExtensionInvoker | null): void {
    this.invoke = invoker;
  }

  setKnowledgeProviders(providers: KnowledgeProviders | null): void {
    this.knowledgeProviders = providers;
  }

  setPreSendCheck(check: PreSendCheck | null): void {
    this.preSendCheck = check;
  }

  setMilestoneNotifier(notifier: MilestoneNotifier | null): void {
    this.milestoneNotifier = notifier;
  }

  milestones(): MilestoneNotifier | null {
    return this.milestoneNotifier;
  }

  /** The commands the composer offers, and what runs them. */
  setSlashCommands(list: readonly BrowsableExtensionCommand[], runner: SlashCommandRunner | null): void {
    this.slashRunner = runner;
    this.slashList = list;
    for (const listener of this.listeners) listener();
  }

  slashCommands = (): readonly BrowsableExtensionCommand[] => this.slashList;

  preSend(): PreSendCheck | null {
    return this.preSendCheck;
  }

  slashCommand(): SlashCommandRunner | null {
    return this.slashRunner;
  }

  routers = (): readonly VirtualModelRouter[] => this.routerList;

  invoker(): ExtensionInvoker | null {
    return this.invoke;
  }

  knowledge(): KnowledgeProviders | null {
    return this.knowledgeProviders;
  }
}

export const sendContributions = new SendContributions();
