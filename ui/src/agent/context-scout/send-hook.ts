// Where the preflight joins a send: it applies to one prompt typed into a conversation with a
// workspace while the toggle is on, replaces what the model receives and switches itself off.
import { readDirectoryAccess, type Conversation } from '../../data/conversations';
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import {
  readModelAssignments,
  resolveModelAssignment,
  type AssignmentSettings,
} from '../../models/tasks/model-assignments';
import { readDirectoryEntries } from '../../lib/directory-list';
import type { PreparationOutcome } from '../assistant/assistant-types';
import {
  prepareContextScoutPrompt,
  type ContextScoutDeps,
  type ContextScoutPrepared,
  type ContextScoutSettings,
} from './prepare';

const REVIEW_TITLE = 'Review context before sending';
const REVIEW_CONTENT = 'Review the selected context, then send when ready.';

export interface ContextScoutSendSettings extends ContextScoutSettings {
  enabled: boolean;
  confirmBeforeSend: boolean;
}

/** A prepared prompt waiting for the user's review. */
export interface HeldContextScout {
  conversationId: string;
  prepared: ContextScoutPrepared;
}

export interface ContextScoutSendDeps extends ContextScoutDeps {
  settings(): ContextScoutSendSettings;
  /** The toggle applies to one prompt. */
  switchOff(): Promise<void>;
  assignmentSettings: AssignmentSettings;
  holdForReview(held: HeldContextScout): void;
}

export interface ScoutSendInput {
  content: string;
  queuedSend: boolean;
  conversation: Conversation;
  provider: ProviderConfig;
  model: string;
  providers: ProviderConfig[];
  /** Whether Data Protection redacts tool outputs for this send. */
  protectToolOutputs: boolean;
}

export type PrepareUserMessage = (signal: AbortSignal) => Promise<PreparationOutcome>;

/** Whether the preflight runs for this send. */
export function scoutApplies(settings: ContextScoutSendSettings, input: ScoutSendInput): boolean {
  return (
    settings.enabled &&
    (input.conversation.workspacePath?.trim() ?? '') !== '' &&
    !input.queuedSend &&
    !input.content.trimStart().startsWith('/')
  );
}

/** The send's message preparation when the preflight applies, else undefined. */
export function contextScoutPreparation(
  deps: ContextScoutSendDeps,
  input: ScoutSendInput,
): PrepareUserMessage | undefined {
  const settings = deps.settings();
  if (!scoutApplies(settings, input)) return undefined;
  const conversationId = input.conversation.id;
  return async (signal) => {
    let prepared: ContextScoutPrepared;
    try {
      const [assignments, directoryAccess] = await Promise.all([
        readModelAssignments(deps.assignmentSettings).catch(() => ({})),
        readDirectoryAccess(conversationId).catch(() => null),
      ]);
      const resolved = resolveModelAssignment({
        assignmentId: 'context_scout',
        assignments,
        providers: input.providers,
        fallbackProvider: input.provider,
        fallbackModel: input.model,
      });
      prepared = await prepareContextScoutPrompt(
        {
          prompt: input.content,
          workspacePath: input.conversation.workspacePath!.trim(),
          settings,
          model: resolved && {
            providerConfig: resolved.providerConfig,
            model: resolved.model,
            assignmentId: 'context_scout',
            assignmentSource: resolved.source,
            assignmentConfigured: resolved.configured,
          },
          availableProviders: input.providers,
          directoryAccess: readDirectoryEntries(directoryAccess),
          signal,
          protectToolOutputs: input.protectToolOutputs,
        },
        deps,
      );
    } catch (error) {
      if (signal.aborted) throw error;
      // The prompt is never lost: without a scan it is sent as typed.
      deps.log(
        'WARN',
        'context_scout',
        'scan_failed',
        '[context-scout] scan failed; sending the prompt as typed',
        { error: errorMessage(error) },
      );
      return { kind: 'prepared', message: {} };
    }
    if (settings.confirmBeforeSend) {
      deps.holdForReview({ conversationId, prepared });
      return { kind: 'cancelled', title: REVIEW_TITLE, content: REVIEW_CONTENT };
    }
    await deps.switchOff().catch(() => undefined);
    return {
      kind: 'prepared',
      message: {
        modelInputContent: prepared.modelInput,
        userMetadata: { contextScout: prepared.metadata },
      },
    };
  };
}
