// When a trigger runs next, the simple daily and weekly schedules, and a trigger's description.
import { nextCronRun } from './cron';
import { clockText, describeCronExpression } from './cron-description';
import type { TaskTrigger } from './task-types';

/** The next run after `now` as ISO text; null for triggers without a time of their own. */
export function nextRunOfTrigger(trigger: TaskTrigger, now = new Date()): string | null {
  if (trigger.kind === 'once') {
    const at = Date.parse(trigger.runAt);
    if (Number.isNaN(at)) throw new Error('One-time schedules need a valid timestamp.');
    return at > now.getTime() ? new Date(at).toISOString() : null;
  }
  if (trigger.kind === 'cron') return nextCronRun(trigger.expression, now).toISOString();
  return null;
}

export type SimpleWeekday = 'weekdays' | number;

export interface SimpleSchedule {
  time: string;
  weekday?: SimpleWeekday;
}

const HH_MM = /^([01]\d|2[0-3]):([0-5]\d)$/;

/** "HH:MM" and an optional weekday as a cron expression. */
export function simpleScheduleExpression({ time, weekday }: SimpleSchedule): string {
  const match = HH_MM.exec(time.trim());
  if (!match) throw new Error('Schedule time must use HH:MM in 24-hour format.');
  const minute = Number(match[2]);
  const hour = Number(match[1]);
  if (weekday === undefined) return `${minute} ${hour} * * *`;
  if (weekday === 'weekdays') return `${minute} ${hour} * * 1-5`;
  if (!Number.isInteger(weekday) || weekday < 0 || weekday > 6) {
    throw new Error('Weekly schedules need a weekday between 0 and 6.');
  }
  return `${minute} ${hour} * * ${weekday}`;
}

/** The simple schedule an expression stands for; null when it is none. */
export function readSimpleSchedule(expression: string): SimpleSchedule | null {
  const [minute, hour, dayOfMonth, month, weekday, ...rest] = expression.trim().split(/\s+/);
  if (rest.length || !minute || !hour || !weekday) return null;
  if (!/^\d+$/.test(minute) || !/^\d+$/.test(hour) || dayOfMonth !== '*' || month !== '*') {
    return null;
  }
  if (Number(minute) > 59 || Number(hour) > 23) return null;
  const time = `${hour.padStart(2, '0')}:${minute.padStart(2, '0')}`;
  if (weekday === '*') return { time };
  if (weekday === '1-5') return { time, weekday: 'weekdays' };
  if (/^\d+$/.test(weekday) && Number(weekday) <= 6) return { time, weekday: Number(weekday) };
  return null;
}

/** A local short date and time, "Jan 5, 9:05 AM". */
export function localShortDateTime(iso: string): string | null {
  const time = Date.parse(iso);
  if (Number.isNaN(time)) return null;
  return new Date(time).toLocaleString('en-US', {
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

function folderWhat(include: readonly string[]): string {
  const all = (ends: string[]) =>
    include.length > 0 && include.every((pattern) => ends.some((end) => pattern.endsWith(end)));
  if (all(['.md', '.mdx'])) return 'markdown files';
  if (all(['.pdf'])) return 'PDFs';
  if (all(['.txt', '.md', '.csv', '.json'])) return 'text files';
  return 'matching files';
}

/** The description of a trigger shown to users and agent tools. */
export function triggerSummary(trigger: TaskTrigger): string {
  switch (trigger.kind) {
    case 'manual':
      return 'Runs when you start it.';
    case 'once': {
      const when = localShortDateTime(trigger.runAt);
      return when ? `Once on ${when}` : 'One time';
    }
    case 'folder.changed': {
      const what = folderWhat(trigger.include);
      return trigger.folderName
        ? `Runs when ${what} change in ${trigger.folderName}.`
        : `Runs when ${what} change in the chosen folder.`;
    }
    case 'extension.trigger': {
      const provider = trigger.providerName || 'a connected app';
      return trigger.triggerName
        ? `Runs when ${provider} reports ${trigger.triggerName.toLowerCase()}.`
        : `Runs from ${provider}.`;
    }
    case 'cron': {
      const simple = readSimpleSchedule(trigger.expression);
      if (simple?.weekday === 'weekdays') {
        const [hour, minute] = simple.time.split(':').map(Number) as [number, number];
        return `Weekdays at ${clockText(hour, minute)}.`;
      }
      return describeCronExpression(trigger.expression) ?? `Cron · ${trigger.expression}`;
    }
  }
}
