// The auto-organize preview: which unfiled chat would go to which folder. Nothing changes here.
import type { Conversation } from '../../data/conversations';
import type { StoredMessage } from '../../data/messages';
import { batchSystemPrompt, batchUserPrompt, type PromptFolder } from './batch-prompt';
import { mergePlans, planStats, type AutoOrganizePlan, type AutoOrganizeStats } from './plan-stats';
import { PreviewFormatError, readBatchAnswer } from './read-answer';
import { batchSize, chatSnapshot, eligibleChats, inBatches, type ChatSnapshot } from './snapshots';

export interface AutoOrganizeProgress {
  message: string;
  completed?: number;
  total?: number;
  label?: 'chats reviewed';
  estimatedRemainingSeconds?: number;
}

export interface OrganizeFolder {
  id: string;
  name: string;
  conversationCount: number;
}

export interface BatchRequest {
  systemPrompt: string;
  userPrompt: string;
  signal?: AbortSignal;
}

export interface PreviewDeps {
  loadMessages(conversationId: string): Promise<Pick<StoredMessage, 'role' | 'content' | 'sequence'>[]>;
  /** The answer text of one streamed request; rejects with the stream's error. */
  askModel(request: BatchRequest): Promise<string>;
  now(): number;
}

export interface PreviewInput {
  providerType: string;
  conversations: readonly Pick<
    Conversation,
    'id' | 'title' | 'pinnedAt' | 'updatedAt' | 'workspacePath' | 'folderId' | 'messageCount'
  >[];
  folders: readonly OrganizeFolder[];
  allowNewFolders: boolean;
  signal?: AbortSignal;
  onProgress?: (progress: AutoOrganizeProgress) => void;
}

export interface PreviewResult {
  plan: AutoOrganizePlan;
  stats: AutoOrganizeStats;
  skipped: AutoOrganizePlan['skipped'];
}

export const INCOMPLETE_PREVIEW = 'Could not build a complete preview. Try again or allow new folders.';
const RECENT_BATCHES = 3;

function emptyPlan(): AutoOrganizePlan {
  return { moves: [], newFolders: [], skipped: [] };
}

export async function previewAutoOrganize(input: PreviewInput, deps: PreviewDeps): Promise<PreviewResult> {
  const report = (progress: AutoOrganizeProgress) => input.onProgress?.(progress);
  report({ message: 'Getting your chats ready.' });
  const chats = eligibleChats(input.conversations);
  if (chats.length === 0) {
    report({ message: 'No unfiled chats to preview.' });
    return { plan: emptyPlan(), stats: planStats([], 0, 0, 0), skipped: [] };
  }
  if (!input.allowNewFolders && input.folders.length === 0)
    throw new Error('Add a folder or allow new folders before previewing.');

  report({ message: 'Reading recent messages.' });
  let read = 0;
  const snapshots = await Promise.all(
    chats.map(async (chat) => {
      const snapshot = chatSnapshot(chat, await deps.loadMessages(chat.id));
      read += 1;
      if (read % 10 === 0 || read === chats.length)
        report({ message: `Reading recent messages: ${read} of ${chats.length}.` });
      return snapshot;
    }),
  );

  const known = input.folders.map((folder) => ({ id: folder.id, name: folder.name }));
  const promptFolders: PromptFolder[] = input.folders.map((folder) => ({
    folder_id: folder.id,
    name: folder.name,
    chat_count: folder.conversationCount,
  }));
  const plans: AutoOrganizePlan[] = [];
  const timings: { chats: number; ms: number }[] = [];
  let reviewed = 0;

  const ask = async (batch: ChatSnapshot[], retry: boolean): Promise<AutoOrganizePlan> => {
    if (input.signal?.aborted) throw new Error('Preview canceled.');
    const suggestedFolders = mergePlans(plans).newFolders;
    const text = await deps.askModel({
      systemPrompt: batchSystemPrompt(input.allowNewFolders, retry),
      userPrompt: batchUserPrompt({ chats: batch, folders: promptFolders, suggestedFolders, allowNewFolders: input.allowNewFolders, retry }),
      signal: input.signal,
    });
    const ids = batch.map((chat) => chat.conversation_id);
    const moves = readBatchAnswer(text, ids, known, input.allowNewFolders);
    return { moves, newFolders: moves.flatMap((move) => (move.newFolderName ? [move.newFolderName] : [])), skipped: [] };
  };

  const askWithRetries = async (batch: ChatSnapshot[]): Promise<AutoOrganizePlan[]> => {
    try {
      return [await ask(batch, false)];
    } catch (error) {
      if (!(error instanceof PreviewFormatError)) throw error;
    }
    report({ message: 'Still organizing. Trying again.' });
    try {
      return [await ask(batch, true)];
    } catch (error) {
      if (!(error instanceof PreviewFormatError)) throw error;
      if (batch.length < 2) throw new Error(INCOMPLETE_PREVIEW);
    }
    report({ message: 'Still organizing. Taking another pass.' });
    const half = Math.ceil(batch.length / 2);
    const halves: AutoOrganizePlan[] = [];
    for (const part of [batch.slice(0, half), batch.slice(half)]) {
      try {
        halves.push(await ask(part, true));
      } catch (error) {
        if (error instanceof PreviewFormatError) throw new Error(INCOMPLETE_PREVIEW);
        throw error;
      }
    }
    return halves;
  };

  for (const batch of inBatches(snapshots, batchSize(input.providerType))) {
    const started = deps.now();
    plans.push(...(await askWithRetries(batch)));
    timings.push({ chats: batch.length, ms: deps.now() - started });
    reviewed += batch.length;
    const recent = timings.slice(-RECENT_BATCHES);
    const perChat = recent.reduce((sum, t) => sum + t.ms, 0) / recent.reduce((sum, t) => sum + t.chats, 0);
    report({
      message: `Organizing chats: ${reviewed} of ${snapshots.length}.`,
      completed: reviewed,
      total: snapshots.length,
      label: 'chats reviewed',
      estimatedRemainingSeconds: Math.max(1, Math.ceil(((snapshots.length - reviewed) * perChat) / 1000)),
    });
  }

  report({ message: 'Finishing preview.' });
  const plan = mergePlans(plans);
  report({ message: 'Preview ready.' });
  const stats = planStats(plan.moves, chats.length, plan.newFolders.length, plan.skipped.length);
  return { plan, stats, skipped: plan.skipped };
}
