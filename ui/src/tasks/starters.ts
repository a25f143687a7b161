// The task starter library: ready-made tasks that prefill the editor.
import { SUGGESTIONS } from './source-options';
import { localMinuteText, type DraftExtensionAction, type TaskDraft } from './task-draft';
import type { ChangeKind } from './task-types';

/** A live source a starter names: an MCP server's tool and its request. */
export interface StarterSource {
  serverId: string;
  toolName: string;
  arguments: Record<string, unknown>;
}

type StarterKind =
  | { taskType: 'prompt'; prompt: string }
  | { taskType: 'reminder'; reminderMode: 'plain'; message: string; details: string }
  | { taskType: 'reminder'; reminderMode: 'agent'; message: string; details: string; agentInstructions: string }
  | { taskType: 'reminder'; reminderMode: 'source'; message: string; details: string; contextInstructions: string; source?: StarterSource }
  | { taskType: 'watcher'; watchInstructions: string; source?: StarterSource }
  | { taskType: 'extension'; action: DraftExtensionAction };

export interface StarterFolder {
  folderPath: string;
  include: string[];
  exclude: string[];
  changeKinds: ChangeKind[];
  debounceMs: number;
  quietPeriodMs: number;
}

type StarterTrigger = { cron: string } | { onceInMinutes: number } | { manual: true } | { folder: StarterFolder };

export type TaskStarter = {
  id: string;
  name: string;
  description: string;
  icon: string;
  trigger: StarterTrigger;
  /** Web access and web search; absent for plain reminders and watchers. */
  web?: { access: boolean; search: boolean };
  workspaceFirst: boolean;
} & StarterKind;

const ON = { access: true, search: true };
const OFF = { access: false, search: false };

export const BUILT_IN_STARTERS: readonly TaskStarter[] = [
  {
    id: 'morning-brief',
    name: 'Morning Brief',
    description: 'Start the day with a concise AI-written brief that helps you focus on what matters first.',
    icon: '☀️',
    taskType: 'prompt',
    prompt:
      'Write a concise morning brief for today: the few things that matter most, what to tackle first, and anything time-sensitive. Keep it short and easy to scan.',
    trigger: { cron: '0 7 * * *' },
    web: ON,
    workspaceFirst: true,
  },
  {
    id: 'meeting-reminder',
    name: 'Meeting Reminder',
    description: 'Prefill a one-time reminder that nudges you at the right moment before something important.',
    icon: '⏰',
    taskType: 'reminder',
    reminderMode: 'plain',
    message: 'Your meeting starts soon.',
    details: 'Check the agenda, the join link, and anything you promised to bring.',
    trigger: { onceInMinutes: 60 },
    workspaceFirst: false,
  },
  {
    id: 'countdown-reminder',
    name: 'Countdown Reminder',
    description: 'Use a repeating reminder for short countdowns, prep windows, or recurring nudges until you turn it off.',
    icon: '⏳',
    taskType: 'reminder',
    reminderMode: 'plain',
    message: 'Countdown check-in.',
    details: 'Time for the next step. Pause this reminder when the countdown is over.',
    trigger: { cron: '*/15 * * * *' },
    workspaceFirst: false,
  },
  {
    id: 'new-items-watcher',
    name: 'New Items Watcher',
    description: 'Watch one live source and only send an update when something changed since the last successful check.',
    icon: '👀',
    taskType: 'watcher',
    watchInstructions: SUGGESTIONS.generic.watch,
    trigger: { cron: '*/30 * * * *' },
    workspaceFirst: false,
  },
  {
    id: 'standup-prep',
    name: 'Standup Prep',
    description: 'Gather task changes, blockers, and notes before standup so you know exactly what to say.',
    icon: '🗣️',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Standup prep',
    details: 'What changed, what is next, and what is blocked.',
    agentInstructions:
      'Gather what changed in my tasks and notes since the last standup and any blockers. Draft three short lines: done, next, blocked.',
    trigger: { cron: '55 8 * * 1-5' },
    web: OFF,
    workspaceFirst: true,
  },
  {
    id: 'meeting-brief',
    name: 'Meeting Brief',
    description: 'Right before a meeting, pull together the people, context, and questions you should walk in with.',
    icon: '📋',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Meeting brief',
    details: 'People, context, and questions for the meeting ahead.',
    agentInstructions:
      'Pull together who is in my next meeting, the context and recent updates that matter, and three questions I should walk in with. Keep it brief.',
    trigger: { onceInMinutes: 30 },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'inbox-follow-up-nudge',
    name: 'Inbox Follow-Up Nudge',
    description: 'Scan for threads that are waiting on you and surface the follow-ups that actually matter.',
    icon: '📥',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Follow-ups waiting on you',
    details: 'Threads that still need your answer.',
    agentInstructions:
      'Find the threads and messages that are waiting on my reply. List only the follow-ups that matter, most urgent first, with one line on why each one matters.',
    trigger: { cron: '0 16 * * 1-5' },
    web: OFF,
    workspaceFirst: true,
  },
  {
    id: 'end-of-day-shutdown',
    name: 'End-of-Day Shutdown',
    description: 'Close the day with a compact AI-written shutdown note so tomorrow starts cleaner.',
    icon: '🌙',
    taskType: 'prompt',
    prompt:
      'Write a compact end-of-day shutdown note: what got done today, what is still open, and the first thing to pick up tomorrow.',
    trigger: { cron: '30 17 * * 1-5' },
    web: OFF,
    workspaceFirst: true,
  },
  {
    id: 'weekly-review',
    name: 'Weekly Review',
    description: 'End the week with a sharp review that surfaces what moved, what slipped, and what should lead next week.',
    icon: '🗓️',
    taskType: 'prompt',
    prompt:
      'Write a sharp weekly review: what moved this week, what slipped and why, and the two or three things that should lead next week.',
    trigger: { cron: '30 16 * * 5' },
    web: OFF,
    workspaceFirst: true,
  },
  {
    id: 'before-you-leave',
    name: 'Before You Leave',
    description: 'Check traffic, transit, and weather before you head out.',
    icon: '🚦',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Before you leave',
    details: 'Traffic, transit, and weather for the way out.',
    agentInstructions:
      'Check traffic, transit, and the weather for my way out right now. Say in two or three lines whether anything should change when or how I leave.',
    trigger: { cron: '15 7 * * 1-5' },
    web: { access: true, search: false },
    workspaceFirst: false,
  },
  {
    id: 'dinner-plan-helper',
    name: 'Dinner Plan Helper',
    description: 'Turn whatever context is available into a realistic dinner decision for tonight.',
    icon: '🍽️',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Dinner plan',
    details: 'One realistic plan for tonight.',
    agentInstructions:
      'Using whatever context is available, suggest one realistic dinner for tonight and a short shopping list if anything is missing. Keep it simple.',
    trigger: { cron: '30 16 * * *' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'tomorrow-check',
    name: 'Tomorrow Check',
    description: 'Look ahead to tomorrow and surface what needs attention before you go offline.',
    icon: '🔭',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Tomorrow check',
    details: 'What tomorrow needs from you tonight.',
    agentInstructions:
      'Look ahead to tomorrow and list what needs attention before I go offline: early commitments, deadlines, and anything to prepare tonight.',
    trigger: { cron: '30 20 * * *' },
    web: OFF,
    workspaceFirst: false,
  },
  {
    id: 'money-check-in',
    name: 'Money Check-In',
    description: 'Use a weekly finance nudge to surface bills, renewals, and anything you should not forget.',
    icon: '💰',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Money check-in',
    details: 'Bills, renewals, and payments coming up.',
    agentInstructions:
      'List the bills, renewals, and payments coming up in the next two weeks and anything about money I should not forget. Keep it to the essentials.',
    trigger: { cron: '0 9 * * 1' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'subscription-renewal-check',
    name: 'Subscription Renewal Check',
    description: 'Look for upcoming renewals and quiet recurring charges before they surprise you.',
    icon: '🔁',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Subscription renewals',
    details: 'Renewals and recurring charges coming up.',
    agentInstructions:
      'Look for subscriptions that renew soon and recurring charges I may have forgotten. For each one give the date, the amount when known, and whether it looks worth keeping.',
    trigger: { cron: '0 10 * * 1' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'weekend-plan',
    name: 'Weekend Plan',
    description: 'Turn errands, commitments, and ideas into a realistic weekend plan before Friday slips away.',
    icon: '🧺',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Weekend plan',
    details: 'Errands, commitments, and ideas for the weekend.',
    agentInstructions:
      'Turn my errands, commitments, and ideas into a realistic weekend plan: what happens when, and what can wait. Leave room to rest.',
    trigger: { cron: '0 15 * * 5' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'market-open-brief',
    name: 'Market Open Brief',
    description: 'Bring together the few morning stories most likely to matter before the open.',
    icon: '📈',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Market open brief',
    details: 'The stories most likely to matter today.',
    agentInstructions:
      'Before the market opens, gather the few morning stories most likely to move markets today. One line each on what happened and why it matters.',
    trigger: { cron: '45 8 * * 1-5' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'research-radar',
    name: 'Research Radar',
    description: 'Turn a repeating reminder into a lightweight research scout that checks what moved on a topic you care about.',
    icon: '📡',
    taskType: 'reminder',
    reminderMode: 'agent',
    message: 'Research radar',
    details: 'Name the topic to follow here.',
    agentInstructions:
      'Check what is new since the last run on the topic named in this reminder: papers, releases, and articles. Summarise only what moved, one line each, with links.',
    trigger: { cron: '0 14 * * 1-5' },
    web: ON,
    workspaceFirst: false,
  },
  {
    id: 'price-drop-watcher',
    name: 'Price Drop Watcher',
    description: 'Watch a product page, feed, or deal source and only tell me when the price meaningfully changes.',
    icon: '🏷️',
    taskType: 'watcher',
    watchInstructions:
      'Only tell me when the price meaningfully changed since the last successful check. Give the old and new price and where to buy.',
    trigger: { cron: '0 */6 * * *' },
    workspaceFirst: false,
  },
  {
    id: 'delivery-tracker',
    name: 'Delivery Tracker',
    description: 'Track a package, shipment, or delivery page and only notify me when the status actually changes.',
    icon: '📦',
    taskType: 'watcher',
    watchInstructions:
      'Only tell me when the delivery status actually changed since the last successful check. Give the new status and the expected delivery date when shown.',
    trigger: { cron: '0 */2 * * *' },
    workspaceFirst: false,
  },
  {
    id: 'important-mentions-watcher',
    name: 'Important Mentions Watcher',
    description: 'Watch one source for your name, company, or tracked keywords and only interrupt you when something important appears.',
    icon: '🔔',
    taskType: 'watcher',
    watchInstructions:
      'Only tell me when my name, my company, or a tracked keyword appears in something new since the last successful check. Quote the mention and say why it matters.',
    trigger: { cron: '*/30 * * * *' },
    workspaceFirst: false,
  },
];

/** The library in its order: while the window has a workspace, the workspace starters first. */
export function orderedStarters(starters: readonly TaskStarter[], hasWorkspace: boolean): TaskStarter[] {
  if (!hasWorkspace) return [...starters];
  return [...starters.filter((starter) => starter.workspaceFirst), ...starters.filter((starter) => !starter.workspaceFirst)];
}

function sourceFields(source: StarterSource | undefined): Partial<TaskDraft> {
  return {
    sourceServerId: source?.serverId ?? '',
    sourceToolName: source?.toolName ?? '',
    sourceRequest: source ? JSON.stringify(source.arguments, null, 2) : '{}',
  };
}

function kindFields(starter: TaskStarter): Partial<TaskDraft> {
  switch (starter.taskType) {
    case 'prompt':
      return { taskType: 'prompt', prompt: starter.prompt };
    case 'watcher':
      return { taskType: 'watcher', watchInstructions: starter.watchInstructions, ...sourceFields(starter.source) };
    case 'extension':
      return { taskType: 'extension', extensionAction: starter.action };
    case 'reminder':
      return {
        taskType: 'reminder',
        reminderMode: starter.reminderMode,
        message: starter.message,
        details: starter.details,
        agentInstructions: starter.reminderMode === 'agent' ? starter.agentInstructions : '',
        contextInstructions: starter.reminderMode === 'source' ? starter.contextInstructions : '',
        ...sourceFields(starter.reminderMode === 'source' ? starter.source : undefined),
      };
  }
}

function triggerFields(trigger: StarterTrigger, now: Date): Partial<TaskDraft> {
  if ('manual' in trigger) return { trigger: 'manual' };
  if ('cron' in trigger) return { trigger: 'cron', cronExpression: trigger.cron };
  if ('folder' in trigger) {
    const { folder } = trigger;
    return {
      trigger: 'folder.changed',
      folderPath: folder.folderPath,
      include: folder.include.join(', '),
      exclude: folder.exclude,
      changeKinds: folder.changeKinds,
      debounceMs: folder.debounceMs,
      settleSeconds: Math.max(1, Math.round(folder.quietPeriodMs / 1000)),
    };
  }
  return { trigger: 'once', runAtLocal: localMinuteText(new Date(now.getTime() + trigger.onceInMinutes * 60_000)) };
}

/** A new task filled from the starter over `base` (the empty draft of the window). */
export function starterDraft(starter: TaskStarter, base: TaskDraft, now: Date): TaskDraft {
  return {
    ...base,
    label: starter.name,
    sourceServerId: '',
    sourceToolName: '',
    sourceRequest: '{}',
    ...kindFields(starter),
    ...triggerFields(starter.trigger, now),
    allowShellAccess: false,
    ...(starter.web ? { allowWebAccess: starter.web.access, allowWebSearch: starter.web.search } : {}),
  };
}
