// The reconciler: brings a conversation's working brief up to date from its recent messages with
// the `memory_reconcile` task, and drains the queue of briefs that asked for it.
import { getConversation, type Conversation } from '../data/conversations';
import { getAppDb } from '../data/app-db';
import { listMessages, type StoredMessage } from '../data/messages';
import type { SessionState } from '../data/session-state';
import { readConversationSession } from '../data/conversation-session';
import { errorMessage } from '../lib/backend';
import { logger } from '../lib/logger';
import {
  readModelAssignments,
  resolveModelAssignment,
  type AssignmentSettings,
} from '../models/tasks/model-assignments';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import type { ProviderConfig } from '../models/providers/provider-types';
import { loadAttachedMemoryPacks, packFormOf, turnMemoryOwners } from './attached-packs';
import { proposeFolderMemoryCandidates } from './folder-inbox';
import { MEMORY_ASSIGNMENT_ID, runMemoryReconcile, turnExcerpt, type RecentTurn } from './reconcile-task';
import {
  claimNextReconcileJob,
  completeReconcileJobIn,
  enqueueReconcileIn,
  failReconcileJob,
} from './reconciler-jobs';
import { PRIORITY } from './turn-signals';
import {
  ensureConversationBrief,
  markBriefDirty,
  readBrief,
  storeReconciledState,
  type WorkingBrief,
} from './working-briefs';

/** Sent on the window whenever a reconcile stored a brief; the detail is the conversation id. */
export const WORKING_BRIEF_CHANGED_EVENT = 'vesk:working-brief-changed';

export const NO_MEMORY_MODEL_ERROR = 'Choose a provider and model before reconciling memory.';

export interface ReconcilerDeps {
  modelTasks: ModelTaskDeps;
  assignmentSettings: AssignmentSettings;
}

export interface MemoryModels {
  providers: readonly ProviderConfig[];
  fallbackProviderId?: string | null;
  fallbackModel?: string | null;
}

const LOG_TARGET = 'memory.reconciler';

export async function sessionStateOf(conversation: Conversation): Promise<SessionState | null> {
  if (!conversation.sessionId) return null;
  return (await readConversationSession(conversation.sessionId).catch(() => null))?.state ?? null;
}

/** The first provider and model given in full. */
function firstChoice(...choices: [string | null | undefined, string | null | undefined][]) {
  const found = choices.find(([providerId, model]) => providerId && model);
  return found ? { providerId: found[0]!, model: found[1]! } : null;
}

/**
 * The memory assignment, else the conversation's model, the session's last one or the fallback;
 * a choice whose provider is gone falls back to the fallback provider. None throws `missing`.
 */
export async function resolveMemoryModel(
  conversation: Conversation,
  state: SessionState | null,
  models: MemoryModels,
  deps: ReconcilerDeps,
  missing = NO_MEMORY_MODEL_ERROR,
): Promise<TaskModel & { conversationId: string }> {
  const assignments = await readModelAssignments(deps.assignmentSettings).catch(() => ({}));
  const choice = firstChoice(
    [conversation.providerId, conversation.model],
    [state?.lastProviderId, state?.lastModel],
    [models.fallbackProviderId, models.fallbackModel],
  );
  const known = models.providers.some((provider) => provider.id === choice?.providerId);
  const resolved = resolveModelAssignment({
    assignmentId: MEMORY_ASSIGNMENT_ID,
    assignments,
    providers: models.providers,
    fallbackProvider: known ? choice?.providerId : models.fallbackProviderId,
    fallbackModel: known ? choice?.model : models.fallbackModel,
  });
  if (!resolved) throw new Error(missing);
  return {
    providerConfig: resolved.providerConfig,
    model: resolved.model,
    assignmentSource: resolved.source,
    assignmentConfigured: resolved.configured,
    conversationId: conversation.id,
  };
}

const isKept = (message: StoredMessage) =>
  message.metadata?.keepInMemory === true || message.metadata?.keepInMemoryPending === true;
const isKeepPending = (message: StoredMessage) => message.metadata?.keepInMemoryPending === true;

function recentTurn(message: StoredMessage): RecentTurn {
  return {
    kept_for_memory: isKept(message),
    message_id: message.id,
    sequence: message.sequence,
    role: message.role,
    created_at: message.createdAt,
    excerpt: turnExcerpt(message.content),
    tool_calls: (message.toolCalls?.length ?? 0) > 0,
  };
}

/**
 * Reconciles one brief now and answers it as stored. A failing task writes nothing; a result
 * from turns that another reconcile has taken in meanwhile is dropped.
 */
export async function reconcileWorkingBriefNow(
  brief: WorkingBrief,
  conversationId: string,
  models: MemoryModels,
  deps: ReconcilerDeps,
): Promise<WorkingBrief> {
  const conversation = await getConversation(conversationId);
  if (!conversation) throw new Error(`Conversation ${conversationId} not found.`);
  const state = await sessionStateOf(conversation);
  const model = await resolveMemoryModel(conversation, state, models, deps);
  const from = brief.last_reconciled_message_sequence;
  const recent = (await listMessages(conversationId)).filter(
    (message) => message.sequence > from || isKeepPending(message),
  );
  if (!recent.length && !brief.legacy_seed) return brief;

  const owners = await turnMemoryOwners(conversation, conversation.workingStyle);
  const attachedPacks = (await loadAttachedMemoryPacks(owners)).map(packFormOf);
  const next = await runMemoryReconcile(
    {
      state: brief.state,
      turns: recent.map(recentTurn),
      compactionSummary: state?.contextSummary ?? brief.legacy_seed?.compaction_summary ?? null,
      attachedPacks,
      legacySeed: brief.legacy_seed,
    },
    model,
    deps.modelTasks,
  );

  const throughSequence = Math.max(from, ...recent.map((message) => message.sequence));
  const db = await getAppDb();
  const stored = await db.transaction(async (tx) => {
    const written = await storeReconciledState(tx, brief.id, { state: next, throughSequence, fromSequence: from });
    if (!written) return false;
    for (const message of recent.filter(isKeepPending)) {
      await tx.execute(
        `UPDATE messages SET metadata = json_set(COALESCE(metadata, '{}'),
           '$.keepInMemory', json('true'), '$.keepInMemoryPending', json('false')) WHERE id = $1`,
        [message.id],
      );
    }
    return true;
  });
  if (stored) {
    window.dispatchEvent(new CustomEvent(WORKING_BRIEF_CHANGED_EVENT, { detail: conversationId }));
    await proposeFolderMemoryCandidates({ conversationId, briefId: brief.id, state: next, recentMessages: recent }).catch(
      (error: unknown) =>
        logger.info(LOG_TARGET, 'folder_candidates_skipped', `No folder memory was proposed: ${errorMessage(error)}`),
    );
  } else {
    logger.info(LOG_TARGET, 'reconcile_superseded', `A newer reconcile of working brief ${brief.id} was kept.`);
  }
  return readBrief(brief.id);
}

let draining: Promise<void> | null = null;

/** Runs due jobs until none is left; a call while a drain runs joins it. */
export function drainMemoryReconcilerQueue(models: MemoryModels, deps: ReconcilerDeps): Promise<void> {
  draining ??= drainJobs(models, deps).finally(() => {
    draining = null;
  });
  return draining;
}

async function drainJobs(models: MemoryModels, deps: ReconcilerDeps): Promise<void> {
  for (let job = await claimNextReconcileJob(); job; job = await claimNextReconcileJob()) {
    const db = await getAppDb();
    const brief = await readBrief(job.brief_id).catch(() => null);
    if (!brief) {
      await completeReconcileJobIn(db, job.id);
      continue;
    }
    try {
      const after = await reconcileWorkingBriefNow(brief, brief.conversation_id, models, deps);
      // A turn that came in while the task ran left the brief dirty: it gets a job of its own.
      await db.transaction(async (tx) => {
        await completeReconcileJobIn(tx, job.id);
        if (after.dirty && after.dirty_message_sequence > after.last_reconciled_message_sequence) {
          for (const reason of after.dirty_reasons.length ? after.dirty_reasons : ['meaningful-turn']) {
            await enqueueReconcileIn(tx, brief.id, { priority: PRIORITY.threshold, reason });
          }
        }
      });
    } catch (error) {
      const text = errorMessage(error);
      await failReconcileJob(job.id, text);
      logger.warn(
        LOG_TARGET,
        'reconcile_failed',
        `The working brief of conversation ${brief.conversation_id} was kept; its reconcile failed: ${text}`,
      );
    }
  }
}

/** Makes the brief when missing, marks it dirty up to the last message and reconciles it now. */
export async function refreshConversationWorkingBrief(
  conversationId: string,
  models: MemoryModels,
  deps: ReconcilerDeps,
): Promise<WorkingBrief> {
  const brief = await ensureConversationBrief(conversationId, null);
  const messages = await listMessages(conversationId);
  const last = messages.at(-1)?.sequence ?? 0;
  const dirty = await markBriefDirty(brief, 'manual-refresh', last);
  return reconcileWorkingBriefNow(dirty, conversationId, models, deps);
}

/** Marks the message as kept for memory, then brings the brief up to date with it now. */
export async function keepMessageForMemory(
  conversationId: string,
  messageId: string,
  models: MemoryModels,
  deps: ReconcilerDeps,
): Promise<WorkingBrief> {
  const db = await getAppDb();
  const [message] = await db.select<{ sequence: number }>(
    'SELECT sequence FROM messages WHERE id = $1 AND conversation_id = $2',
    [messageId, conversationId],
  );
  if (!message) throw new Error('Message not found.');
  await db.execute(
    `UPDATE messages SET metadata = json_set(COALESCE(metadata, '{}'),
       '$.keepInMemory', json('true'), '$.keepInMemoryPending', json('true')) WHERE id = $1`,
    [messageId],
  );
  const brief = await ensureConversationBrief(conversationId, null);
  const dirty = await markBriefDirty(brief, 'message-keep', message.sequence);
  return reconcileWorkingBriefNow(dirty, conversationId, models, deps);
}
