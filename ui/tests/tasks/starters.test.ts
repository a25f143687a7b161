// The starter library's prefills and its order.
import { describe, expect, it } from 'vitest';
import { BUILT_IN_STARTERS, orderedStarters, starterDraft } from '../../src/tasks/starters';
import { draftProblem, draftToInput, emptyDraft, localMinuteText } from '../../src/tasks/task-draft';

type Expected = [
  id: string,
  name: string,
  description: string,
  kind: 'prompt' | 'plain' | 'agent' | 'watcher',
  trigger: string | { inMinutes: number },
  web: [access: boolean, search: boolean] | null,
];

const TABLE: Expected[] = [
  ['morning-brief', 'Morning Brief', 'Start the day with a concise AI-written brief that helps you focus on what matters first.', 'prompt', '0 7 * * *', [true, true]],
  ['meeting-reminder', 'Meeting Reminder', 'Prefill a one-time reminder that nudges you at the right moment before something important.', 'plain', { inMinutes: 60 }, null],
  ['countdown-reminder', 'Countdown Reminder', 'Use a repeating reminder for short countdowns, prep windows, or recurring nudges until you turn it off.', 'plain', '*/15 * * * *', null],
  ['new-items-watcher', 'New Items Watcher', 'Watch one live source and only send an update when something changed since the last successful check.', 'watcher', '*/30 * * * *', null],
  ['standup-prep', 'Standup Prep', 'Gather task changes, blockers, and notes before standup so you know exactly what to say.', 'agent', '55 8 * * 1-5', [false, false]],
  ['meeting-brief', 'Meeting Brief', 'Right before a meeting, pull together the people, context, and questions you should walk in with.', 'agent', { inMinutes: 30 }, [true, true]],
  ['inbox-follow-up-nudge', 'Inbox Follow-Up Nudge', 'Scan for threads that are waiting on you and surface the follow-ups that actually matter.', 'agent', '0 16 * * 1-5', [false, false]],
  ['end-of-day-shutdown', 'End-of-Day Shutdown', 'Close the day with a compact AI-written shutdown note so tomorrow starts cleaner.', 'prompt', '30 17 * * 1-5', [false, false]],
  ['weekly-review', 'Weekly Review', 'End the week with a sharp review that surfaces what moved, what slipped, and what should lead next week.', 'prompt', '30 16 * * 5', [false, false]],
  ['before-you-leave', 'Before You Leave', 'Check traffic, transit, and weather before you head out.', 'agent', '15 7 * * 1-5', [true, false]],
  ['dinner-plan-helper', 'Dinner Plan Helper', 'Turn whatever context is available into a realistic dinner decision for tonight.', 'agent', '30 16 * * *', [true, true]],
  ['tomorrow-check', 'Tomorrow Check', 'Look ahead to tomorrow and surface what needs attention before you go offline.', 'agent', '30 20 * * *', [false, false]],
  ['money-check-in', 'Money Check-In', 'Use a weekly finance nudge to surface bills, renewals, and anything you should not forget.', 'agent', '0 9 * * 1', [true, true]],
  ['subscription-renewal-check', 'Subscription Renewal Check', 'Look for upcoming renewals and quiet recurring charges before they surprise you.', 'agent', '0 10 * * 1', [true, true]],
  ['weekend-plan', 'Weekend Plan', 'Turn errands, commitments, and ideas into a realistic weekend plan before Friday slips away.', 'agent', '0 15 * * 5', [true, true]],
  ['market-open-brief', 'Market Open Brief', 'Bring together the few morning stories most likely to matter before the open.', 'agent', '45 8 * * 1-5', [true, true]],
  ['research-radar', 'Research Radar', 'Turn a repeating reminder into a lightweight research scout that checks what moved on a topic you care about.', 'agent', '0 14 * * 1-5', [true, true]],
  ['price-drop-watcher', 'Price Drop Watcher', 'Watch a product page, feed, or deal source and only tell me when the price meaningfully changes.', 'watcher', '0 */6 * * *', null],
  ['delivery-tracker', 'Delivery Tracker', 'Track a package, shipment, or delivery page and only notify me when the status actually changes.', 'watcher', '0 */2 * * *', null],
  ['important-mentions-watcher', 'Important Mentions Watcher', 'Watch one source for your name, company, or tracked keywords and only interrupt you when something important appears.', 'watcher', '*/30 * * * *', null],
];

const now = new Date(2026, 2, 10, 8, 20, 30);
// A base that differs from every starter where a starter sets something.
const base = {
  ...emptyDraft({ providerId: 'p1', model: 'm1' }, '/home/u/project'),
  allowShellAccess: true,
  sourceServerId: 'feeds',
  sourceToolName: 'latest',
  sourceRequest: '{"q":1}',
};
const starter = (id: string) => BUILT_IN_STARTERS.find((entry) => entry.id === id)!;

describe('the starter library', () => {
  it('holds the starters in their order', () => {
    expect(BUILT_IN_STARTERS.map((entry) => [entry.id, entry.name, entry.description])).toEqual(
      TABLE.map(([id, name, description]) => [id, name, description]),
    );
  });

  it.each(TABLE)('%s prefills a new task', (id, name, _description, kind, trigger, web) => {
    const draft = starterDraft(starter(id), base, now);
    expect(draft.label).toBe(name);
    expect(draft.taskType).toBe(kind === 'plain' || kind === 'agent' ? 'reminder' : kind);
    if (kind === 'plain' || kind === 'agent') expect(draft.reminderMode).toBe(kind);
    if (typeof trigger === 'string') {
      expect([draft.trigger, draft.cronExpression]).toEqual(['cron', trigger]);
    } else {
      expect([draft.trigger, draft.runAtLocal]).toEqual([
        'once',
        localMinuteText(new Date(now.getTime() + trigger.inMinutes * 60_000)),
      ]);
    }
    expect(draft.allowShellAccess).toBe(false);
    if (web) expect([draft.allowWebAccess, draft.allowWebSearch]).toEqual(web);
    expect([draft.sourceServerId, draft.sourceToolName, draft.sourceRequest]).toEqual(['', '', '{}']);
    expect([draft.providerId, draft.model, draft.workspacePath]).toEqual(['p1', 'm1', '/home/u/project']);

    // Its texts are there: a starter saves as it is, except that a watcher still needs its source.
    const text = { prompt: draft.prompt, plain: draft.message, agent: draft.agentInstructions, watcher: draft.watchInstructions }[kind];
    expect(text.trim()).not.toBe('');
    expect(draftProblem(draft, [])).toBe(kind === 'watcher' ? 'Pick a live data source to check.' : null);
    if (kind !== 'watcher') {
      const payload = draftToInput(draft).payload as unknown as Record<string, unknown>;
      expect(payload.allowShellAccess).toBe(false);
      if (web) expect([payload.allowWebAccess, payload.allowWebSearch]).toEqual(web);
    }
  });

  it('prefills the New Items Watcher with the generic watch instructions', () => {
    expect(starterDraft(starter('new-items-watcher'), base, now).watchInstructions).toBe(
      'Keep the update short. Only mention items that are new since the last successful check and include a one-line TL;DR for each one.',
    );
  });

  it('puts the workspace starters first while the window has a workspace', () => {
    const ids = (hasWorkspace: boolean) => orderedStarters(BUILT_IN_STARTERS, hasWorkspace).map((entry) => entry.id);
    expect(ids(false)).toEqual(TABLE.map(([id]) => id));
    expect(ids(true)).toEqual([
      'morning-brief',
      'standup-prep',
      'inbox-follow-up-nudge',
      'end-of-day-shutdown',
      'weekly-review',
      ...TABLE.map(([id]) => id).filter(
        (id) => !['morning-brief', 'standup-prep', 'inbox-follow-up-nudge', 'end-of-day-shutdown', 'weekly-review'].includes(id),
      ),
    ]);
  });
});
