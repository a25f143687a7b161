// Saving a conversation's working brief into a memory pack: the brief brought up to date, the
// `memory_pack_revision` task run on it, the result merged into the pack's current revision, and
// the pack mounted on the conversation.
import { getAppDb } from '../data/app-db';
import { getConversation, NEW_CONVERSATION_TITLE, type Conversation } from '../data/conversations';
import { SQL_NOW } from '../data/time';
import { attachPackToOwner } from './memory-mounts';
import { createMemoryPack, getMemoryPackById, writePackRevision, type MemoryPack } from './memory-packs';
import { runMemoryPackRevision } from './pack-revision-task';
import {
  reconcileWorkingBriefNow,
  resolveMemoryModel,
  sessionStateOf,
  type MemoryModels,
  type ReconcilerDeps,
} from './reconciler';
import { mergePackRevision } from './revision-merge';
import { ensureConversationBrief, readBrief, type WorkingBrief } from './working-briefs';
import { firstCodePoints } from '../lib/code-points';

export const NO_SAVE_MODEL_ERROR = 'Choose a provider and model before saving memory.';
export const TARGET_PACK_MISSING = 'Selected memory pack was not found.';
export const TARGET_PACK_ARCHIVED = 'Restore the selected memory pack before saving into it.';

export interface SaveTarget {
  /** A pack to save into; it must exist and not be archived. */
  targetPackId?: string | null;
  /** A new pack even when the brief is linked to one. */
  forceNewPack?: boolean;
}

const TITLE_LIMIT = 80;

/** The conversation's title, else the brief summary's first sentence, else a dated name. */
export function savedPackTitle(conversation: Conversation, summary: string): string {
  const title = conversation.title.trim();
  if (title !== '' && title !== NEW_CONVERSATION_TITLE) return title;
  const sentence = firstCodePoints(summary.split(/[.!?]/)[0]!.trim(), TITLE_LIMIT).trim();
  return sentence || `Saved Memory ${new Date().toLocaleDateString()}`;
}

async function chosenPack(packId: string): Promise<MemoryPack> {
  const pack = await getMemoryPackById(packId);
  if (!pack) throw new Error(TARGET_PACK_MISSING);
  if (pack.archived) throw new Error(TARGET_PACK_ARCHIVED);
  return pack;
}

/** The pack to save into, or null for a new one. */
async function targetPack(brief: WorkingBrief, target: SaveTarget): Promise<MemoryPack | null> {
  if (target.targetPackId) return chosenPack(target.targetPackId);
  if (target.forceNewPack || !brief.linked_pack_id) return null;
  const linked = await getMemoryPackById(brief.linked_pack_id);
  return linked && !linked.archived ? linked : null;
}

/** Saves the brief into its pack; the model task runs before anything is written. */
export async function saveConversationToMemory(
  conversationId: string,
  models: MemoryModels,
  deps: ReconcilerDeps,
  target: SaveTarget = {},
): Promise<{ brief: WorkingBrief; pack: MemoryPack }> {
  const conversation = await getConversation(conversationId);
  if (!conversation) throw new Error('Conversation not found.');
  // A wrong choice is refused before the brief is made or reconciled.
  if (target.targetPackId) await chosenPack(target.targetPackId);
  const brief = await reconcileWorkingBriefNow(
    await ensureConversationBrief(conversationId, null),
    conversationId,
    models,
    deps,
  );
  const model = await resolveMemoryModel(conversation, await sessionStateOf(conversation), models, deps, NO_SAVE_MODEL_ERROR);
  const existing = await targetPack(brief, target);
  const title = existing?.title ?? savedPackTitle(conversation, brief.state.summary);
  const current = existing?.current_revision?.state ?? null;
  const next = await runMemoryPackRevision(
    { packTitle: title, brief: brief.state, current },
    model,
    deps.modelTasks,
  );

  const source = { briefId: brief.id, sourceConversationId: conversationId };
  const state = current ? mergePackRevision(current, next) : next;
  const reason = current ? 'update-memory' : 'save-to-memory';
  const pack = existing
    ? await writePackRevision(existing.id, state, { ...source, reason })
    : await createMemoryPack(title, state, { ...source, reason });
  const db = await getAppDb();
  await db.execute(
    `UPDATE working_briefs SET linked_pack_id = $2,
       last_saved_to_pack_message_sequence = last_reconciled_message_sequence, updated_at = ${SQL_NOW}
     WHERE id = $1`,
    [brief.id, pack.id],
  );
  await attachPackToOwner('conversation', conversationId, pack.id);
  return { brief: await readBrief(brief.id), pack };
}

/** Whether the brief holds changes its linked pack has not taken in yet. */
export function briefHasUnsavedChanges(brief: WorkingBrief): boolean {
  return brief.dirty || brief.last_reconciled_message_sequence > brief.last_saved_to_pack_message_sequence;
}
