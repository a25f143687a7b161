// The deterministic briefing: stats, headline, greeting, summary, cards and learning items,
// computed from the facts alone.
import type { ConversationFact, DavirFacts, DispatchFact } from './facts-types';
import { repeatedWorkCards } from './repeated-work';
import type { LearningItem, PulseCard, PulseRange, PulseSnapshot, PulseStats } from './snapshot-types';
import { counted, shorten } from './text';

const NEW_CONVERSATION = 'New Conversation';
const HOUR_MS = 3_600_000;
const MAX_CARDS = 8;
const MAX_SOURCE_IDS = 12;
export const NO_MODEL_REASON = 'No Davir model was available.';

export function rangeStart(range: PulseRange, now: Date): Date {
  if (range === 'today') return new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return new Date(now.getTime() - (range === 'week' ? 7 * 24 : 24) * HOUR_MS);
}

export function greetingFor(now: Date): string {
  const hour = now.getHours();
  if (hour < 12) return 'Good morning';
  if (hour < 17) return 'Good afternoon';
  return 'Good evening';
}

const since = (time: string, start: Date) => Date.parse(time) >= start.getTime();
const withMessages = (chat: ConversationFact) => chat.messageCount > 0;

export function activeChats(conversations: readonly ConversationFact[], start: Date): ConversationFact[] {
  return conversations
    .filter((chat) => withMessages(chat) && since(chat.updatedAt, start) && chat.title !== NEW_CONVERSATION)
    .sort(
      (a, b) =>
        b.updatedAt.localeCompare(a.updatedAt) || a.title.toLowerCase().localeCompare(b.title.toLowerCase()),
    );
}

interface FailedGroup {
  jobId: string;
  kind: string;
  runs: DispatchFact[];
}

const finishedAt = (run: DispatchFact) => run.completedAt ?? run.scheduledFor;

function failedGroups(dispatches: readonly DispatchFact[]): FailedGroup[] {
  const groups = new Map<string, FailedGroup>();
  const failed = dispatches
    .filter((run) => run.status === 'failed')
    .sort((a, b) => finishedAt(b).localeCompare(finishedAt(a)));
  for (const run of failed) {
    const kind = run.failureKind ?? 'failed';
    const key = `${run.jobId}:${kind}`;
    const group = groups.get(key) ?? { jobId: run.jobId, kind, runs: [] };
    group.runs.push(run);
    groups.set(key, group);
  }
  return [...groups.values()];
}

type SearchUpdate = { kind: 'pending' | 'stale'; pending: number; ageHours: number | null };

function searchUpdate(facts: DavirFacts, now: Date): SearchUpdate | null {
  const search = facts.search;
  if (!search?.installed || search.totalConversations < 1 || search.pendingConversations < 1) return null;
  const last = search.lastIndexedAt ? Date.parse(search.lastIndexedAt) : Number.NaN;
  const ageHours = Number.isNaN(last) ? null : (now.getTime() - last) / HOUR_MS;
  if (search.pendingConversations >= 50) return { kind: 'pending', pending: search.pendingConversations, ageHours };
  if (ageHours === null || ageHours >= 48) return { kind: 'stale', pending: search.pendingConversations, ageHours };
  return null;
}

function learningItems(facts: DavirFacts): LearningItem[] {
  return facts.candidates.slice(0, 6).map((candidate) => ({
    id: `learning:${candidate.id}`,
    title: `Remember for ${candidate.folderName}`,
    detail: shorten(`${candidate.value}${candidate.sourceTitle ? ` Source: ${candidate.sourceTitle}.` : ''}`, 170),
    confidence: 'medium',
    status: 'suggested',
    sourceId: candidate.sourceConversationId ?? candidate.id,
    createdAt: candidate.createdAt,
  }));
}

type CardFields = Omit<PulseCard, 'stableKey' | 'sourceCount' | 'createdAt' | 'lastSourceAt' | 'sourceIds'>;

function card(fields: CardFields, sources: { id: string; at: string }[]): PulseCard {
  const newest = sources.reduce((latest, source) => (source.at > latest ? source.at : latest), sources[0]?.at ?? '');
  return {
    ...fields,
    stableKey: fields.id,
    sourceCount: sources.length,
    createdAt: newest,
    lastSourceAt: newest,
    sourceIds: sources.slice(0, MAX_SOURCE_IDS).map((source) => source.id),
  };
}

function searchDetail(update: SearchUpdate): string {
  if (update.ageHours === null) return 'Update related search when you have a moment.';
  if (update.ageHours < 72) return 'Update related search to include recent work.';
  return `Related search was last updated about ${counted(Math.floor(update.ageHours / 24), 'day', 'days')} ago.`;
}

function sentence(parts: string[], empty: string): string {
  return parts.length ? `${parts.join('. ')}.` : empty;
}

/** The headline, greeting and summary of a fresh briefing. */
function words(stats: PulseStats, now: Date) {
  const headline = stats.pendingActions
    ? `${stats.pendingActions} ${stats.pendingActions === 1 ? 'thing needs' : 'things need'} your call`
    : stats.activeChats
      ? `${counted(stats.activeChats, 'active thread', 'active threads')} in view`
      : 'Your workspace is quiet';
  const parts: string[] = [];
  if (stats.pendingActions) parts.push(`${stats.pendingActions} ${stats.pendingActions === 1 ? 'action is' : 'actions are'} waiting`);
  if (stats.activeChats) parts.push(`${counted(stats.activeChats, 'recent chat', 'recent chats')} changed`);
  if (stats.unfiledChats >= 3) parts.push(`${stats.unfiledChats} unfiled chats can be organized`);
  if (stats.learningItems) parts.push(`${counted(stats.learningItems, 'learning item', 'learning items')} to review`);
  return { headline, greeting: greetingFor(now), summary: sentence(parts, 'No urgent work is waiting right now.') };
}

/** The briefing computed from the facts alone. */
export function buildBriefing(facts: DavirFacts, range: PulseRange, now: Date): PulseSnapshot {
  const start = rangeStart(range, now);
  const active = activeChats(facts.conversations, start);
  const newChats = facts.conversations.filter((chat) => withMessages(chat) && since(chat.createdAt, start));
  const unfiled = facts.conversations.filter((chat) => withMessages(chat) && chat.folderId === null);
  const scheduledRuns = facts.dispatches.filter((run) => since(run.scheduledFor, start));
  const failures = failedGroups(facts.dispatches);
  const learning = learningItems(facts);
  const search = searchUpdate(facts, now);
  const stats: PulseStats = {
    conversationsReviewed: facts.conversations.length,
    activeChats: active.length,
    newChats: newChats.length,
    unfiledChats: unfiled.length,
    pendingActions: facts.refinements.length + failures.length + learning.length + (search ? 1 : 0),
    scheduledRuns: scheduledRuns.length,
    learningItems: learning.length,
  };

  const cards: PulseCard[] = [];
  const refinement = facts.refinements[0];
  if (refinement) {
    cards.push(
      card(
        {
          id: `refinement:${refinement.id}`,
          kind: 'needs_you',
          priority: 95,
          title: `${refinement.playbookName} has a suggested update`,
          body: shorten(refinement.summary, 130),
          detail:
            facts.refinements.length > 1
              ? `${facts.refinements.length} Playbook updates are ready to review.`
              : 'One Playbook update is ready to review.',
          reason: 'Tarn learned from a recent run.',
          actionLabel: 'Review update',
          action: { kind: 'review_playbook_refinement', targetId: refinement.playbookId, targetView: 'playbooks' },
        },
        facts.refinements.map((entry) => ({ id: entry.id, at: entry.createdAt })),
      ),
    );
  }
  failures.slice(0, 3).forEach((group, index) => {
    const latest = group.runs[0]!;
    cards.push(
      card(
        {
          id: `dispatch-failure:${group.jobId}:${group.kind}`,
          kind: 'needs_you',
          priority: 90 - index,
          title: `${latest.label} needs attention`,
          body:
            group.kind === 'provider_unavailable'
              ? 'The scheduled run failed because its provider is no longer available.'
              : latest.error
                ? shorten(latest.error, 120)
                : 'A recent scheduled run did not finish.',
          detail:
            group.runs.length > 1
              ? `This task failed ${group.runs.length} times recently. Open Tasks to inspect the latest run.`
              : 'The failed run is saved in Tasks.',
          reason: 'Scheduled work should not fail silently.',
          actionLabel: 'Open tasks',
          action: { kind: 'open_tasks', targetId: group.jobId, targetView: 'tasks' },
        },
        group.runs.map((run) => ({ id: run.id, at: finishedAt(run) })),
      ),
    );
  });
  if (search) {
    cards.push(
      card(
        {
          id: 'search:update-needed',
          kind: 'needs_you',
          priority: 86,
          title: 'Related search may be missing recent chats',
          body: `${counted(search.pending, 'chat', 'chats')} can be added to related search.`,
          detail: searchDetail(search),
          reason: 'Recent chats are easier to find when search is current.',
          actionLabel: 'Update related search',
          action: { kind: 'update_search', targetId: null, targetView: 'settings' },
        },
        [{ id: 'search', at: facts.search?.lastIndexedAt ?? now.toISOString() }],
      ),
    );
  }
  if (unfiled.length >= 3) cards.push(cleanupCard(unfiled));
  const thread = active[0];
  if (thread) {
    cards.push(
      card(
        {
          id: `thread:${thread.id}`,
          kind: 'open_thread',
          priority: 72,
          title: `Continue ${thread.title}`,
          body: thread.latestMessage ? shorten(thread.latestMessage, 120) : 'This chat has recent activity.',
          detail: active.length > 1 ? `${active.length} chats moved recently.` : 'This is your most recent active chat.',
          reason: 'Recent work is often where the next useful step lives.',
          actionLabel: 'Open chat',
          action: { kind: 'open_conversation', targetId: thread.id, targetView: 'conversation' },
        },
        [{ id: thread.id, at: thread.updatedAt }],
      ),
    );
  }
  cards.push(...repeatedWorkCards(facts.conversations, facts.assets, facts.jobs, now));
  const ready = facts.playbooks.find((playbook) => playbook.lastRunAt || playbook.autoRefineEnabled);
  const scheduled = facts.jobs.some((job) => job.jobKind === 'playbook' && job.enabled);
  if (ready && !scheduled) {
    cards.push(
      card(
        {
          id: `ready:${ready.id}`,
          kind: 'ready_for_tarn',
          priority: 64,
          title: `${ready.name} could run on its own`,
          body: 'You have a repeatable Playbook but no active schedule yet.',
          detail: 'Make it recurring when the work has a clear rhythm.',
          reason: 'This is where Tarn can save repeated effort.',
          actionLabel: 'Open Playbooks',
          action: { kind: 'open_playbooks', targetId: ready.id, targetView: 'playbooks' },
        },
        [{ id: ready.id, at: ready.lastRunAt ?? now.toISOString() }],
      ),
    );
  }
  const firstLearning = learning[0];
  if (firstLearning) {
    cards.push(
      card(
        {
          id: `learning:${firstLearning.id}`,
          kind: 'learning',
          priority: 58,
          title: 'Davir found something worth remembering',
          body: shorten(firstLearning.detail, 125),
          detail: `${counted(learning.length, 'learning item is', 'learning items are')} waiting.`,
          reason: 'Kept lessons make future briefings sharper.',
          actionLabel: 'Review learning',
          action: { kind: 'open_memory', targetId: firstLearning.id, targetView: 'memory' },
        },
        learning.map((item) => ({ id: item.id, at: item.createdAt })),
      ),
    );
  }
  if (!cards.length) {
    cards.push(
      card(
        {
          id: 'pulse:clear',
          kind: 'open_thread',
          priority: 40,
          title: 'Nothing urgent is waiting',
          body: 'Davir reviewed recent chats, schedules, and learning signals. You can start fresh.',
          detail: 'The briefing updates as new work appears.',
          reason: 'A quiet workspace is also useful signal.',
          actionLabel: 'Start in chat',
          action: { kind: 'open_pulse', targetId: null, targetView: 'pulse' },
        },
        [{ id: 'pulse', at: now.toISOString() }],
      ),
    );
  }
  return {
    id: crypto.randomUUID(),
    range,
    generatedAt: now.toISOString(),
    ...words(stats, now),
    stats,
    cards: sortCards(cards).slice(0, MAX_CARDS),
    learning,
    model: { used: false, providerName: null, model: null, assignmentSource: null, fallbackReason: NO_MODEL_REASON },
  };
}

export const sortCards = (cards: readonly PulseCard[]) => [...cards].sort((a, b) => b.priority - a.priority);

/** The clean-up card for the unfiled chats (at least 3). */
export function cleanupCard(unfiled: readonly Pick<ConversationFact, 'id' | 'updatedAt'>[]): PulseCard {
  return card(
    {
      id: 'cleanup:unfiled-chats',
      kind: 'clean_up',
      priority: 82,
      title: 'Unfiled chats are ready to organize',
      body: `${unfiled.length} chats can be grouped into folders with a quick review.`,
      detail: 'Davir can start the existing chat organizer from here.',
      reason: 'A cleaner sidebar makes later work easier to find.',
      actionLabel: 'Organize chats',
      action: { kind: 'auto_organize_chats', targetId: null, targetView: 'conversation' },
    },
    unfiled.map((chat) => ({ id: chat.id, at: chat.updatedAt })),
  );
}
