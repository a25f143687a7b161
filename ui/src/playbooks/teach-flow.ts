// Teaching a playbook: capturing a chat while the user walks the agent through a workflow, or
// taking a whole conversation, and drafting the playbook from those messages.
import { getConversation, type Conversation } from '../data/conversations';
import { listMessages, type StoredMessage } from '../data/messages';
import type { ChatEvidenceTasks } from '../data-protection';
import type { ProviderConfig } from '../models/providers/provider-types';
import { protectedRunAmong } from './playbook-history';
import { upsertPlaybook } from './playbook-records';
import type { PlaybookDraftContent } from './playbook-snapshot';
import type { Playbook, PlaybookScope } from './playbook-types';
import { synthesizePlaybookDraft } from './synthesis';
import { evidenceMessagesOf } from './teach-evidence';
import {
  findReviewSessionFor,
  getTeachSession,
  insertTeachSession,
  setTeachState,
  writeTeachReview,
  type NewTeachSession,
  type TeachSession,
} from './teach-sessions';

export const WAIT_BEFORE_CREATING =
  'Wait for the current response to finish before creating a Playbook from this conversation.';
export const OPEN_A_CONVERSATION = 'Open a conversation before creating a Playbook from chat.';
export const NO_MESSAGES_TO_TEACH =
  'This conversation does not have any user or assistant messages to turn into a Playbook.';
export const CHOOSE_A_MODEL = 'Choose a provider and model before creating a Playbook from this conversation.';
export const WAIT_BEFORE_STARTER = 'Wait for the current response to finish before starting a taught Playbook.';

/** The provider and model picked on the screen. */
export interface Selection {
  providerId: string | null;
  model: string | null;
}

export interface TeachDeps {
  providers: readonly ProviderConfig[];
  modelTasks: ChatEvidenceTasks;
}

/** A draft ready for review. */
export interface Review {
  status: 'review';
  session: TeachSession;
  draft: PlaybookDraftContent;
  fallbackReason: string | null;
}

/** A draft ready for review, or why there is none. */
export type TeachOutcome = Review | { status: 'cancelled' | 'empty-cancelled' };

const highestSequence = async (conversationId: string) => {
  const messages = await listMessages(conversationId);
  return messages.reduce((highest, message) => Math.max(highest, message.sequence), 0);
};

/** Starts capturing at the message after the conversation's last one (1 without a conversation). */
export async function startTeachCapture(
  conversation: Conversation | null,
  selection: Selection,
  providers: readonly ProviderConfig[],
  workspacePath: string | null,
): Promise<TeachSession> {
  const provider = providers.find((entry) => entry.id === selection.providerId) ?? null;
  return insertTeachSession({
    conversationId: conversation?.id ?? null,
    sourceSessionId: conversation?.sessionId ?? null,
    state: 'capturing',
    startMessageSequence: conversation ? (await highestSequence(conversation.id)) + 1 : 1,
    providerId: provider?.id ?? null,
    providerName: provider?.name ?? null,
    model: provider ? selection.model : null,
    workspacePath,
    conversationTitle: conversation?.title ?? null,
  });
}

export function cancelTeachCapture(sessionId: string): Promise<void> {
  return setTeachState(sessionId, 'cancelled');
}

/** The provider and model of a draft: the capture's, else the conversation's, else the selected. */
function draftModel(
  candidates: readonly Selection[],
  providers: readonly ProviderConfig[],
): { providerConfig: ProviderConfig; model: string } {
  for (const candidate of candidates) {
    if (!candidate.providerId || !candidate.model) continue;
    const providerConfig = providers.find((provider) => provider.id === candidate.providerId);
    if (!providerConfig) break;
    return { providerConfig, model: candidate.model };
  }
  throw new Error(CHOOSE_A_MODEL);
}

/** The draft of `rows`, the conversation's messages to teach from. */
async function draftForReview(
  session: TeachSession | NewTeachSession,
  conversation: Conversation,
  rows: readonly StoredMessage[],
  selection: Selection,
  deps: TeachDeps,
): Promise<Review> {
  const messages = evidenceMessagesOf(rows);
  const model = draftModel(
    [
      { providerId: session.providerId, model: session.model },
      { providerId: conversation.providerId, model: conversation.model },
      selection,
    ],
    deps.providers,
  );
  const { draft, fallbackReason } = await synthesizePlaybookDraft(
    {
      context: {
        conversationTitle: conversation.title,
        workspacePath: session.workspacePath ?? conversation.workspacePath,
        providerName: model.providerConfig.name,
        model: model.model,
      },
      messages,
    },
    { ...model, conversationId: conversation.id },
    await deps.modelTasks(conversation.id, await protectedRunAmong(rows)),
  );
  const sourced = { ...draft, sourceConversationId: conversation.id, sourceSessionId: conversation.sessionId };
  const reviewed = await writeTeachReview(session, messages, sourced);
  return { status: 'review', session: reviewed, draft: sourced, fallbackReason };
}

/** Ends a capture: its messages since the start become a draft, or the capture is cancelled. */
export async function finishTeachCapture(
  sessionId: string,
  activeConversationId: string | null,
  selection: Selection,
  deps: TeachDeps,
): Promise<TeachOutcome> {
  const session = await getTeachSession(sessionId);
  if (!session) return { status: 'cancelled' };
  const conversationId = activeConversationId ?? session.conversationId;
  const conversation = conversationId ? await getConversation(conversationId) : null;
  if (!conversation) {
    await cancelTeachCapture(sessionId);
    return { status: 'cancelled' };
  }
  const rows = (await listMessages(conversation.id)).filter(
    (message) => message.sequence >= session.startMessageSequence,
  );
  if (evidenceMessagesOf(rows).length === 0) {
    await cancelTeachCapture(sessionId);
    return { status: 'empty-cancelled' };
  }
  return draftForReview(session, conversation, rows, selection, deps);
}

/**
 * Turns a whole conversation into a draft; an existing review of it is reopened instead of
 * asking the model again.
 */
export async function createPlaybookFromConversation(
  conversation: Conversation | null,
  assistantBusy: boolean,
  selection: Selection,
  deps: TeachDeps,
): Promise<Review> {
  if (!conversation) throw new Error(OPEN_A_CONVERSATION);
  if (assistantBusy) throw new Error(WAIT_BEFORE_CREATING);
  const existing = await findReviewSessionFor(conversation.id);
  if (existing?.draft) return { status: 'review', session: existing, draft: existing.draft, fallbackReason: null };
  const rows = await listMessages(conversation.id);
  const messages = evidenceMessagesOf(rows);
  if (messages.length === 0) throw new Error(NO_MESSAGES_TO_TEACH);
  const provider = deps.providers.find((entry) => entry.id === conversation.providerId);
  return draftForReview(
    existing ?? {
      conversationId: conversation.id,
      sourceSessionId: conversation.sessionId,
      state: 'capturing',
      startMessageSequence: messages[0]!.sequence,
      providerId: provider?.id ?? null,
      providerName: provider?.name ?? null,
      model: provider ? conversation.model : null,
      workspacePath: conversation.workspacePath,
      conversationTitle: conversation.title,
    },
    conversation,
    rows,
    selection,
    deps,
  );
}

export interface SavedDraft {
  draft: PlaybookDraftContent;
  scopeType: PlaybookScope;
  workspacePath: string | null;
}

/** Stores the reviewed draft as a playbook and marks the session saved. */
export async function saveTeachDraft(sessionId: string, saved: SavedDraft): Promise<Playbook> {
  const playbook = await upsertPlaybook({
    name: saved.draft.name,
    description: saved.draft.description,
    scopeType: saved.scopeType,
    workspacePath: saved.workspacePath,
    manifest: saved.draft.manifest,
    bodyMarkdown: saved.draft.bodyMarkdown,
    sourceConversationId: saved.draft.sourceConversationId,
    sourceSessionId: saved.draft.sourceSessionId,
  });
  await setTeachState(sessionId, 'saved', playbook.id);
  return playbook;
}
