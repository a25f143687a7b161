// What the user did to cards and learning items, and how that shapes a snapshot when it is shown.
import { cleanupCard, sortCards } from './briefing';
import type { LearningItem, PulseCard, PulseSnapshot } from './snapshot-types';
import { counted, shorten } from './text';

export type PulseActionKind = 'dismissed' | 'snoozed' | 'completed' | 'kept' | 'forgot' | 'edited';

export interface StoredAction {
  targetId: string;
  action: PulseActionKind;
  payload: { snoozeUntil?: string | null; title?: string; detail?: string } | null;
  createdAt: string;
}

export interface UnfiledChat {
  id: string;
  updatedAt: string;
}

function hiddenCards(cards: readonly PulseCard[], actions: readonly StoredAction[], now: Date): Set<string> {
  const hidden = new Set<string>();
  for (const card of cards) {
    const mine = actions.filter((entry) => entry.targetId === card.id || entry.targetId === card.stableKey);
    const hides = mine.some((entry) => {
      if (entry.action === 'dismissed' || entry.action === 'completed') return entry.createdAt >= card.lastSourceAt;
      if (entry.action === 'snoozed') {
        const until = entry.payload?.snoozeUntil;
        return !until || Date.parse(until) > now.getTime();
      }
      return false;
    });
    if (hides) hidden.add(card.id);
  }
  return hidden;
}

function learningAfter(item: LearningItem, actions: readonly StoredAction[]): LearningItem | null {
  const newest = actions.find(
    (entry) => entry.targetId === item.id && ['kept', 'forgot', 'edited'].includes(entry.action),
  );
  if (!newest) return item;
  if (newest.action === 'forgot') return null;
  if (newest.action === 'kept') return { ...item, status: 'kept' };
  const title = newest.payload?.title?.trim();
  const detail = newest.payload?.detail?.trim();
  return {
    ...item,
    ...(title ? { title: shorten(title, 140) } : {}),
    ...(detail ? { detail: shorten(detail, 700) } : {}),
    status: 'kept',
  };
}

function rebuiltWords(snapshot: PulseSnapshot): Pick<PulseSnapshot, 'headline' | 'summary'> & { pending: number } {
  const ready = snapshot.cards.filter((card) => card.kind === 'needs_you' || card.kind === 'ready_for_tarn').length;
  const suggested = snapshot.learning.filter((item) => item.status === 'suggested').length;
  const pending = ready + suggested;
  const threads = snapshot.cards.filter((card) => card.kind === 'open_thread' && card.id !== 'pulse:clear').length;
  const unfiled = snapshot.cards.some((card) => card.kind === 'clean_up') ? snapshot.stats.unfiledChats : 0;
  const headline = pending
    ? `${pending} ${pending === 1 ? 'thing is' : 'things are'} ready for review`
    : threads
      ? `${counted(threads, 'open thread', 'open threads')} in view`
      : unfiled
        ? `${unfiled} ${unfiled === 1 ? 'chat is' : 'chats are'} ready to organize`
        : 'Your workspace is quiet';
  const parts: string[] = [];
  if (pending) parts.push(`${pending} ${pending === 1 ? 'item is' : 'items are'} ready for review`);
  if (snapshot.stats.activeChats) parts.push(`${counted(snapshot.stats.activeChats, 'recent chat', 'recent chats')} changed`);
  if (unfiled >= 3) parts.push(`${unfiled} unfiled chats can be organized`);
  if (suggested) parts.push(`${counted(suggested, 'pattern', 'patterns')} to review`);
  return { headline, summary: parts.length ? `${parts.join('. ')}.` : 'Nothing needs you right now.', pending };
}

/**
 * The snapshot as the user sees it: hidden cards removed, learning decisions applied, the
 * clean-up card recounted. `actions` are newest first.
 */
export function applyUserActions(
  snapshot: PulseSnapshot,
  actions: readonly StoredAction[],
  unfiled: readonly UnfiledChat[],
  now: Date,
): PulseSnapshot {
  const hidden = hiddenCards(snapshot.cards, actions, now);
  let cards = snapshot.cards.filter((card) => !hidden.has(card.id));
  const learning = snapshot.learning.flatMap((item) => learningAfter(item, actions) ?? []);
  let changed =
    hidden.size > 0 ||
    learning.length !== snapshot.learning.length ||
    learning.some((item, index) => item !== snapshot.learning[index]);
  let stats = snapshot.stats;
  if (cards.some((card) => card.kind === 'clean_up')) {
    if (unfiled.length !== stats.unfiledChats) {
      changed = true;
      stats = { ...stats, unfiledChats: unfiled.length };
      cards = cards.flatMap((card) => {
        if (card.kind !== 'clean_up') return [card];
        return unfiled.length < 3 ? [] : [{ ...cleanupCard(unfiled), freshness: card.freshness, firstSeenAt: card.firstSeenAt }];
      });
    }
  }
  if (!changed) return snapshot;
  const next: PulseSnapshot = { ...snapshot, cards: sortCards(cards), learning, stats };
  const { headline, summary, pending } = rebuiltWords(next);
  return { ...next, headline, summary, stats: { ...stats, pendingActions: pending } };
}
