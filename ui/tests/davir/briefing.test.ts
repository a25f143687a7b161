// The deterministic briefing, the user's actions on it and the model's rewording rules, over
// plain facts.
import { describe, expect, it } from 'vitest';
import { buildBriefing } from '../../src/davir/briefing';
import { NO_FACTS, type ConversationFact, type DavirFacts, type DispatchFact } from '../../src/davir/facts-types';
import { mergeEnhancement, readEnhancement } from '../../src/davir/model-pass';
import { repeatedWorkCards, workWords } from '../../src/davir/repeated-work';
import { applyUserActions, type StoredAction } from '../../src/davir/user-actions';
import { providerRecord } from '../support/provider-records';

const NOW = new Date('2026-05-10T09:00:00.000Z');
const hoursAgo = (hours: number) => new Date(NOW.getTime() - hours * 3_600_000).toISOString();

const chat = (id: string, patch: Partial<ConversationFact> = {}): ConversationFact => ({
  id,
  title: `Chat ${id}`,
  folderId: 'folder',
  pinnedAt: null,
  createdAt: hoursAgo(100),
  updatedAt: hoursAgo(2),
  messageCount: 2,
  latestMessage: 'Latest words',
  latestSummary: '',
  ...patch,
});

const failedRun = (id: string, jobId: string, patch: Partial<DispatchFact> = {}): DispatchFact => ({
  id,
  jobId,
  label: 'Inbox digest',
  status: 'failed',
  scheduledFor: hoursAgo(3),
  completedAt: hoursAgo(3),
  error: 'The provider answered 500.',
  failureKind: null,
  ...patch,
});

const facts = (patch: Partial<DavirFacts>): DavirFacts => ({ ...NO_FACTS, ...patch });
const ids = (snapshot: { cards: { id: string }[] }) => snapshot.cards.map((card) => card.id);

describe('the deterministic briefing', () => {
  it('with no facts holds only the clear card and a quiet headline', () => {
    const snapshot = buildBriefing(NO_FACTS, 'since_last_check', NOW);
    expect(ids(snapshot)).toEqual(['pulse:clear']);
    expect(snapshot).toMatchObject({
      headline: 'Your workspace is quiet',
      summary: 'No urgent work is waiting right now.',
      model: { used: false, fallbackReason: 'No Davir model was available.' },
    });
    expect(snapshot.cards[0]).toMatchObject({
      title: 'Nothing urgent is waiting',
      body: 'Davir reviewed recent chats, schedules, and learning signals. You can start fresh.',
      actionLabel: 'Start in chat',
      action: { kind: 'open_pulse' },
    });
  });

  it('groups failed runs by task and failure kind into cards that need the user', () => {
    const snapshot = buildBriefing(
      facts({
        dispatches: [
          failedRun('r1', 'job-a'),
          failedRun('r2', 'job-a', { completedAt: hoursAgo(5), error: 'older' }),
          failedRun('r3', 'job-b', { label: 'Weekly notes', failureKind: 'provider_unavailable', completedAt: hoursAgo(1) }),
          failedRun('r4', 'job-c', { label: 'Silent', error: null, completedAt: hoursAgo(8) }),
          { ...failedRun('r5', 'job-d'), status: 'completed' },
        ],
      }),
      'since_last_check',
      NOW,
    );
    expect(ids(snapshot)).toEqual([
      'dispatch-failure:job-b:provider_unavailable',
      'dispatch-failure:job-a:failed',
      'dispatch-failure:job-c:failed',
    ]);
    const [gone, twice, silent] = snapshot.cards;
    expect(gone).toMatchObject({
      kind: 'needs_you',
      priority: 90,
      title: 'Weekly notes needs attention',
      body: 'The scheduled run failed because its provider is no longer available.',
      detail: 'The failed run is saved in Tasks.',
      reason: 'Scheduled work should not fail silently.',
      actionLabel: 'Open tasks',
      action: { kind: 'open_tasks', targetId: 'job-b', targetView: 'tasks' },
    });
    expect(twice).toMatchObject({
      priority: 89,
      body: 'The provider answered 500.',
      detail: 'This task failed 2 times recently. Open Tasks to inspect the latest run.',
      sourceIds: ['r1', 'r2'],
      lastSourceAt: hoursAgo(3),
    });
    expect(silent).toMatchObject({ priority: 88, body: 'A recent scheduled run did not finish.' });
    expect(snapshot.stats).toMatchObject({ pendingActions: 3, scheduledRuns: 5 });
    expect(snapshot.headline).toBe('3 things need your call');
    expect(snapshot.summary).toBe('3 actions are waiting.');
  });

  it('offers the clean-up card from three unfiled chats, and the newest active chat', () => {
    const two = buildBriefing(facts({ conversations: [chat('a', { folderId: null }), chat('b', { folderId: null })] }), 'today', NOW);
    expect(ids(two)).not.toContain('cleanup:unfiled-chats');
    const snapshot = buildBriefing(
      facts({
        conversations: [
          chat('a', { folderId: null, title: 'Budget', updatedAt: hoursAgo(1), latestMessage: 'Ship   it\nnow' }),
          chat('b', { folderId: null }),
          chat('c', { folderId: null, updatedAt: hoursAgo(30) }),
          chat('d', { title: 'New Conversation', updatedAt: hoursAgo(0.5) }),
          chat('e', { messageCount: 0, folderId: null }),
        ],
      }),
      'since_last_check',
      NOW,
    );
    expect(ids(snapshot)).toEqual(['cleanup:unfiled-chats', 'thread:a']);
    expect(snapshot.cards[0]).toMatchObject({ body: '3 chats can be grouped into folders with a quick review.', sourceCount: 3 });
    expect(snapshot.cards[1]).toMatchObject({
      title: 'Continue Budget',
      body: 'Ship it now',
      detail: '2 chats moved recently.',
      action: { kind: 'open_conversation', targetId: 'a', targetView: 'conversation' },
    });
    expect(snapshot.headline).toBe('2 active threads in view');
    expect(snapshot.summary).toBe('2 recent chats changed. 3 unfiled chats can be organized.');
  });

  it('asks for a search update only when many chats wait or the index is old', () => {
    const search = (pending: number, lastIndexedAt: string | null) =>
      buildBriefing(facts({ search: { installed: true, totalConversations: 80, pendingConversations: pending, lastIndexedAt } }), 'today', NOW)
        .cards.find((card) => card.id === 'search:update-needed');
    expect(search(3, hoursAgo(10))).toBeUndefined();
    expect(search(60, hoursAgo(10))).toMatchObject({
      title: 'Related search may be missing recent chats',
      body: '60 chats can be added to related search.',
      detail: 'Update related search to include recent work.',
    });
    expect(search(1, null)).toMatchObject({ body: '1 chat can be added to related search.', detail: 'Update related search when you have a moment.' });
    expect(search(2, hoursAgo(24 * 5))).toMatchObject({ detail: 'Related search was last updated about 5 days ago.' });
  });

  it('turns pending folder candidates into learning items and one learning card', () => {
    const snapshot = buildBriefing(
      facts({
        candidates: Array.from({ length: 7 }, (_, index) => ({
          id: `c${index}`,
          folderName: 'Garden',
          value: `Water the roses every ${index + 2} days.`,
          sourceConversationId: 'chat-1',
          sourceTitle: index === 0 ? 'Roses' : null,
          createdAt: hoursAgo(index + 1),
        })),
      }),
      'today',
      NOW,
    );
    expect(snapshot.learning).toHaveLength(6);
    expect(snapshot.learning[0]).toMatchObject({
      id: 'learning:c0',
      title: 'Remember for Garden',
      detail: 'Water the roses every 2 days. Source: Roses.',
      status: 'suggested',
      confidence: 'medium',
    });
    expect(snapshot.cards[0]).toMatchObject({
      id: 'learning:learning:c0',
      title: 'Davir found something worth remembering',
      detail: '6 learning items are waiting.',
      action: { kind: 'open_memory' },
    });
    expect(snapshot.summary).toBe('6 actions are waiting. 6 learning items to review.');
  });
});

describe('repeated work', () => {
  it('stems, drops stop words and short words', () => {
    expect(workWords('Weekly report review')).toEqual(['report']);
    expect(workWords('Sales reports: triaging the QA backlog, updated')).toEqual(['sale', 'report', 'triag', 'backlog', 'updat']);
  });

  it('makes one card for two chats that share title words and a workflow word', () => {
    const conversations = [
      chat('one', { title: 'Sales report triage', updatedAt: hoursAgo(30) }),
      chat('two', { title: 'Sales report triage follow-up', updatedAt: hoursAgo(4), latestMessage: 'Sorted the leads' }),
      chat('three', { title: 'Weekly report review', updatedAt: hoursAgo(2) }),
    ];
    const cards = repeatedWorkCards(conversations, [], [], NOW);
    expect(cards).toHaveLength(1);
    expect(cards[0]).toMatchObject({
      kind: 'ready_for_tarn',
      priority: 78,
      title: 'Package repeated Sale Report',
      body: 'Seen 2 times in the last 30 days. A Scheduled Task looks like the smallest useful form.',
      reason: 'No matching reusable item was found.',
      actionLabel: 'Review draft',
      action: { kind: 'open_tasks', targetView: 'tasks' },
      sourceIds: ['two', 'one'],
      packageDraft: { form: 'scheduled_task', confidence: 'medium', occurrenceCount: 2, coverage: 'missing' },
    });
  });
});

describe('the user’s actions', () => {
  const base = () =>
    buildBriefing(
      facts({
        conversations: [
          chat('a', { folderId: null, title: 'Budget', updatedAt: hoursAgo(1) }),
          chat('b', { folderId: null }),
          chat('c', { folderId: null }),
        ],
      }),
      'since_last_check',
      NOW,
    );
  const action = (targetId: string, kind: StoredAction['action'], createdAt: string, payload: StoredAction['payload'] = null): StoredAction => ({
    targetId,
    action: kind,
    payload,
    createdAt,
  });
  const unfiled = (count: number) => Array.from({ length: count }, (_, index) => ({ id: `u${index}`, updatedAt: hoursAgo(1) }));

  it('a dismissed card stays hidden until its chat has new activity', () => {
    const snapshot = base();
    const dismissed = applyUserActions(snapshot, [action('thread:a', 'dismissed', NOW.toISOString())], unfiled(3), NOW);
    expect(ids(dismissed)).toEqual(['cleanup:unfiled-chats']);
    expect(dismissed.headline).toBe('3 chats are ready to organize');
    const later = { ...snapshot, cards: snapshot.cards.map((card) => ({ ...card, lastSourceAt: hoursAgo(-1) })) };
    expect(ids(applyUserActions(later, [action('thread:a', 'dismissed', NOW.toISOString())], unfiled(3), NOW))).toContain('thread:a');
  });

  it('a snooze hides a card until its end; filing chats removes the clean-up card', () => {
    const snapshot = base();
    expect(ids(applyUserActions(snapshot, [action('thread:a', 'snoozed', hoursAgo(1), { snoozeUntil: hoursAgo(-2) })], unfiled(3), NOW))).toEqual([
      'cleanup:unfiled-chats',
    ]);
    expect(ids(applyUserActions(snapshot, [action('thread:a', 'snoozed', hoursAgo(3), { snoozeUntil: hoursAgo(1) })], unfiled(3), NOW))).toEqual(
      ids(snapshot),
    );
    const filed = applyUserActions(snapshot, [], unfiled(2), NOW);
    expect(ids(filed)).toEqual(['thread:a']);
    expect(filed).toMatchObject({ headline: '1 open thread in view', stats: { unfiledChats: 2, pendingActions: 0 } });
    expect(applyUserActions(snapshot, [], unfiled(3), NOW)).toBe(snapshot);
  });
});

describe('the model’s rewording', () => {
  const snapshot = buildBriefing(facts({ dispatches: [failedRun('r1', 'job-a')] }), 'since_last_check', NOW);
  const cardId = 'dispatch-failure:job-a:failed';
  const wrap = (value: unknown) => `Here you go <pulse_json>${JSON.stringify(value)}</pulse_json>`;

  it('is refused as a whole when it adds keys, names unknown ids or changes actions', () => {
    const refused = [
      { headline: 'Hi', extra: true },
      { cardUpdates: [{ id: 'made-up', title: 'New card' }] },
      { cardUpdates: [{ id: cardId, action: { kind: 'open_pulse' } }] },
      { cardUpdates: [{ id: cardId, title: 'A' }, { id: cardId, title: 'B' }] },
      { cardUpdates: [{ id: cardId, priority: 'high' }] },
      { learningUpdates: [{ id: 'learning:x', status: 'kept' }] },
      { headline: 7 },
    ];
    for (const answer of refused) expect(readEnhancement(wrap(answer), snapshot), JSON.stringify(answer)).toBeNull();
    expect(readEnhancement('no json at all', snapshot)).toBeNull();
  });

  it('a valid answer changing one title keeps everything else', () => {
    const enhancement = readEnhancement(wrap({ headline: null, cardUpdates: [{ id: cardId, title: 'Inbox digest keeps failing', priority: 140.4 }] }), snapshot);
    expect(enhancement).not.toBeNull();
    const merged = mergeEnhancement(snapshot, enhancement!, { providerConfig: providerRecord({ name: 'Fake' }), model: 'm', assignmentSource: 'assignment' });
    expect(merged.cards[0]).toEqual({ ...snapshot.cards[0], title: 'Inbox digest keeps failing', priority: 100 });
    expect(merged).toMatchObject({
      headline: snapshot.headline,
      summary: snapshot.summary,
      stats: snapshot.stats,
      model: { used: true, providerName: 'Fake', model: 'm', assignmentSource: 'assignment', fallbackReason: null },
    });
  });
});
