// Cron expressions and next run times, in several time zones and across daylight-saving jumps.
import { afterEach, describe, expect, it } from 'vitest';
import { nextCronRun, normalizeCronExpression, parseCronExpression } from '../../src/tasks/cron';
import { describeCronExpression } from '../../src/tasks/cron-description';
import {
  nextRunOfTrigger,
  readSimpleSchedule,
  simpleScheduleExpression,
  triggerSummary,
} from '../../src/tasks/schedule';

const originalZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalZone;
});

function inZone<T>(zone: string, work: () => T): T {
  process.env.TZ = zone;
  return work();
}

describe('normalising cron expressions', () => {
  it.each([
    ['  0  9 * *   1-5 ', '0 9 * * 1-5'],
    ['@Daily', '0 0 * * *'],
    ['@midnight', '0 0 * * *'],
    ['@hourly', '0 * * * *'],
    ['@weekly', '0 0 * * 0'],
    ['@monthly', '0 0 1 * *'],
    ['@yearly', '0 0 1 1 *'],
    ['@annually', '0 0 1 1 *'],
  ])('%j reads as %j', (text, expected) => {
    expect(normalizeCronExpression(text)).toBe(expected);
  });

  it.each([
    ['* * * *', 'Cron expressions must use 5 fields.'],
    ['* * * * * *', 'Cron expressions must use 5 fields.'],
    ['', 'Cron expressions must use 5 fields.'],
    ['*/0 * * * *', 'Cron step values must be positive integers.'],
    ['*/x * * * *', 'Cron step values must be positive integers.'],
    ['10-5 * * * *', 'Cron ranges must increase from left to right.'],
    ['mon * * * *', 'Cron fields support only *, ranges, lists, and steps.'],
    ['1,,2 * * * *', 'Cron fields support only *, ranges, lists, and steps.'],
    ['60 * * * *', 'Cron values must stay between 0 and 59.'],
    ['0 24 * * *', 'Cron values must stay between 0 and 23.'],
    ['0 0 0 * *', 'Cron values must stay between 1 and 31.'],
    ['0 0 * 13 *', 'Cron values must stay between 1 and 12.'],
    ['0 0 * * 8', 'Cron values must stay between 0 and 7.'],
  ])('%j fails with %j', (text, message) => {
    expect(() => parseCronExpression(text)).toThrow(message);
  });
});

describe('the next cron run', () => {
  it.each([
    // expression, zone, after (UTC), next (UTC)
    ['0 9 * * 7', 'UTC', '2026-03-02T10:00:00.000Z', '2026-03-08T09:00:00.000Z'],
    ['0 9 * * 0', 'UTC', '2026-03-08T09:00:00.000Z', '2026-03-15T09:00:00.000Z'],
    ['*/15 9-17 * * 1-5', 'UTC', '2026-03-06T17:45:00.000Z', '2026-03-09T09:00:00.000Z'],
    ['*/15 9-17 * * 1-5', 'UTC', '2026-03-06T17:30:10.000Z', '2026-03-06T17:45:00.000Z'],
    ['5/10 * * * *', 'UTC', '2026-03-06T10:05:00.000Z', '2026-03-06T11:05:00.000Z'],
    ['0 8 1 * 1', 'UTC', '2026-03-02T08:00:00.000Z', '2026-03-09T08:00:00.000Z'],
    ['0 8 1 * 1', 'UTC', '2026-03-30T08:00:00.000Z', '2026-04-01T08:00:00.000Z'],
    ['* * * * *', 'UTC', '2026-03-06T10:05:59.999Z', '2026-03-06T10:06:00.000Z'],
    ['0 0 29 2 *', 'UTC', '2026-03-01T00:00:00.000Z', '2028-02-29T00:00:00.000Z'],
    // Local time: 09:00 in Berlin is 08:00 UTC in winter and 07:00 UTC in summer.
    ['0 9 * * *', 'Europe/Berlin', '2026-03-28T09:00:00.000Z', '2026-03-29T07:00:00.000Z'],
    ['0 9 * * *', 'Asia/Kolkata', '2026-03-28T00:00:00.000Z', '2026-03-28T03:30:00.000Z'],
    // 02:30 does not exist on the spring-forward night in New York: the next day's is taken.
    ['30 2 * * *', 'America/New_York', '2026-03-08T05:00:00.000Z', '2026-03-09T06:30:00.000Z'],
    // After the fall-back, 01:30 happens twice; the second one follows the first.
    ['30 1 * * *', 'America/New_York', '2026-11-01T05:30:00.000Z', '2026-11-01T06:30:00.000Z'],
    // Every half hour runs on through the spring-forward jump.
    ['*/30 * * * *', 'America/New_York', '2026-03-08T06:30:00.000Z', '2026-03-08T07:00:00.000Z'],
  ])('%j in %s after %s is %s', (expression, zone, after, next) => {
    const run = inZone(zone, () => nextCronRun(expression, new Date(after)));
    expect(run.toISOString()).toBe(next);
  });

  it.each(['0 0 31 2 *', '0 0 30 2 *', '0 0 31 4,6,9,11 *'])(
    '%j is never due and fails after scanning two years',
    (expression) => {
      expect(() => nextCronRun(expression, new Date('2026-01-01T00:00:00.000Z'))).toThrow(
        'Could not find the next cron run within two years.',
      );
    },
  );
});

describe('the next run of a trigger', () => {
  const now = new Date('2026-05-01T12:00:00.000Z');
  it.each([
    [{ kind: 'manual' as const }, null],
    [{ kind: 'once' as const, runAt: '2026-05-01T12:30:00.000Z' }, '2026-05-01T12:30:00.000Z'],
    [{ kind: 'once' as const, runAt: '2026-05-01T11:00:00.000Z' }, null],
    [{ kind: 'cron' as const, expression: '*/5 * * * *', timezone: 'UTC' }, '2026-05-01T12:05:00.000Z'],
  ])('%j runs next at %j', (trigger, next) => {
    expect(inZone('UTC', () => nextRunOfTrigger(trigger, now))).toBe(next);
  });

  it('refuses an unreadable one-time run', () => {
    expect(() => nextRunOfTrigger({ kind: 'once', runAt: 'tomorrow' }, now)).toThrow(
      'One-time schedules need a valid timestamp.',
    );
  });
});

describe('simple schedules', () => {
  it.each([
    [{ time: '09:05' }, '5 9 * * *'],
    [{ time: '23:59', weekday: 'weekdays' as const }, '59 23 * * 1-5'],
    [{ time: '00:00', weekday: 6 }, '0 0 * * 6'],
  ])('%j is %j and reads back', (schedule, expression) => {
    expect(simpleScheduleExpression(schedule)).toBe(expression);
    expect(readSimpleSchedule(expression)).toEqual(schedule);
  });

  it.each([
    [{ time: '24:00' }, 'Schedule time must use HH:MM in 24-hour format.'],
    [{ time: '9:00' }, 'Schedule time must use HH:MM in 24-hour format.'],
    [{ time: '09:60' }, 'Schedule time must use HH:MM in 24-hour format.'],
    [{ time: '09:00', weekday: 7 }, 'Weekly schedules need a weekday between 0 and 6.'],
  ])('%j fails with %j', (schedule, message) => {
    expect(() => simpleScheduleExpression(schedule)).toThrow(message);
  });

  it.each(['*/5 * * * *', '0 9 1 * *', '0 9 * * 1,3', '0 9-10 * * *'])('%j is no simple schedule', (expression) => {
    expect(readSimpleSchedule(expression)).toBeNull();
  });
});

describe('trigger descriptions', () => {
  const folder = (include: string[], folderName?: string) => ({
    kind: 'folder.changed' as const,
    folderPath: '/home/u/notes',
    ...(folderName ? { folderName } : {}),
    include,
    changeKinds: ['created' as const],
    debounceMs: 1500,
    quietPeriodMs: 10000,
  });
  it.each([
    [{ kind: 'manual' as const }, 'Runs when you start it.'],
    [{ kind: 'once' as const, runAt: 'soon' }, 'One time'],
    [{ kind: 'cron' as const, expression: '30 8 * * 1-5', timezone: 'UTC' }, 'Weekdays at 8:30 AM.'],
    [{ kind: 'cron' as const, expression: '0 21 * * *', timezone: 'UTC' }, 'At 9:00 PM'],
    [{ kind: 'cron' as const, expression: '*/30 * * * *', timezone: 'UTC' }, 'Every 30 minutes'],
    [{ kind: 'cron' as const, expression: '0 9 * * 1', timezone: 'UTC' }, 'At 9:00 AM, only on Monday'],
    [{ kind: 'cron' as const, expression: '5/10 * * * *', timezone: 'UTC' }, 'Cron · 5/10 * * * *'],
    [folder(['**/*.md', '**/*.mdx'], 'notes'), 'Runs when markdown files change in notes.'],
    [folder(['**/*.pdf']), 'Runs when PDFs change in the chosen folder.'],
    [folder(['**/*.txt', '**/*.csv']), 'Runs when text files change in the chosen folder.'],
    [folder(['**/*.png']), 'Runs when matching files change in the chosen folder.'],
  ])('%j reads %j', (trigger, text) => {
    expect(triggerSummary(trigger)).toBe(text);
  });

  it('describes a one-time run by its local date and time', () => {
    expect(
      inZone('UTC', () => triggerSummary({ kind: 'once', runAt: '2026-01-05T09:05:00.000Z' })),
    ).toBe('Once on Jan 5, 9:05 AM');
  });

  it('reads an unreadable expression as none', () => {
    expect(describeCronExpression('every day')).toBeNull();
  });
});
