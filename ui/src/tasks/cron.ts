// Five-field cron expressions: normalising, matching a local time and finding the next run.

const ALIASES: Record<string, string> = {
  '@annually': '0 0 1 1 *',
  '@yearly': '0 0 1 1 *',
  '@monthly': '0 0 1 * *',
  '@weekly': '0 0 * * 0',
  '@daily': '0 0 * * *',
  '@midnight': '0 0 * * *',
  '@hourly': '0 * * * *',
};

const FIELD_RANGES = [
  [0, 59],
  [0, 23],
  [1, 31],
  [1, 12],
  [0, 7],
] as const;

/** Two years of 366 days, in minutes. */
export const CRON_SEARCH_MINUTES = 1_054_080;

export interface CronField {
  any: boolean;
  values: ReadonlySet<number>;
}

export interface CronSchedule {
  expression: string;
  minute: CronField;
  hour: CronField;
  dayOfMonth: CronField;
  month: CronField;
  dayOfWeek: CronField;
}

/** The trimmed, lower-cased expression with aliases spelled out; throws on a wrong field count. */
export function normalizeCronExpression(text: string): string {
  const trimmed = text.trim().toLowerCase();
  const expanded = ALIASES[trimmed] ?? trimmed;
  const fields = expanded.split(/\s+/).filter(Boolean);
  if (fields.length !== 5) throw new Error('Cron expressions must use 5 fields.');
  return fields.join(' ');
}

const NUMBER = /^\d+$/;
const ITEM = /^(\*|\d+|\d+-\d+)(?:\/(.*))?$/;

function parseField(text: string, min: number, max: number): CronField {
  if (text === '*') return { any: true, values: range(min, max, 1) };
  const values = new Set<number>();
  for (const item of text.split(',')) {
    const match = ITEM.exec(item);
    if (!match) throw new Error('Cron fields support only *, ranges, lists, and steps.');
    const [, base = '', stepText] = match;
    let step = 1;
    if (stepText !== undefined) {
      if (!NUMBER.test(stepText) || Number(stepText) < 1) {
        throw new Error('Cron step values must be positive integers.');
      }
      step = Number(stepText);
    }
    let from: number;
    let to: number;
    if (base === '*') [from, to] = [min, max];
    else if (base.includes('-')) {
      [from, to] = base.split('-').map(Number) as [number, number];
      if (to < from) throw new Error('Cron ranges must increase from left to right.');
    } else from = to = Number(base);
    for (const value of range(from, to, step)) {
      if (value < min || value > max) throw new Error(`Cron values must stay between ${min} and ${max}.`);
      values.add(value);
    }
  }
  return { any: false, values };
}

function range(from: number, to: number, step: number): Set<number> {
  const values = new Set<number>();
  for (let value = from; value <= to; value += step) values.add(value);
  return values;
}

export function parseCronExpression(text: string): CronSchedule {
  const expression = normalizeCronExpression(text);
  const [minute, hour, dayOfMonth, month, dayOfWeek] = expression
    .split(' ')
    .map((field, index) => {
      const [min, max] = FIELD_RANGES[index]!;
      return parseField(field, min, max);
    });
  const weekdays = new Set([...dayOfWeek!.values].map((day) => day % 7));
  return {
    expression,
    minute: minute!,
    hour: hour!,
    dayOfMonth: dayOfMonth!,
    month: month!,
    dayOfWeek: { any: dayOfWeek!.any, values: weekdays },
  };
}

function matchesDay(schedule: CronSchedule, time: Date): boolean {
  const { dayOfMonth, dayOfWeek } = schedule;
  const monthDay = dayOfMonth.values.has(time.getDate());
  const weekday = dayOfWeek.values.has(time.getDay());
  if (dayOfMonth.any && dayOfWeek.any) return true;
  if (dayOfMonth.any) return weekday;
  if (dayOfWeek.any) return monthDay;
  return monthDay || weekday;
}

/**
 * The first matching local minute after `after`, searched over two years; days and hours that
 * cannot match are stepped over whole.
 */
export function nextCronRun(expression: string | CronSchedule, after: Date): Date {
  const schedule = typeof expression === 'string' ? parseCronExpression(expression) : expression;
  const time = new Date(after.getTime());
  time.setSeconds(0, 0);
  time.setTime(time.getTime() + 60_000);
  const end = time.getTime() + CRON_SEARCH_MINUTES * 60_000;
  while (time.getTime() < end) {
    if (!schedule.month.values.has(time.getMonth() + 1) || !matchesDay(schedule, time)) {
      time.setHours(24, 0, 0, 0);
    } else if (!schedule.hour.values.has(time.getHours())) {
      time.setTime(nextHourStart(time));
    } else if (!schedule.minute.values.has(time.getMinutes())) {
      time.setTime(time.getTime() + 60_000);
    } else {
      return time;
    }
  }
  throw new Error('Could not find the next cron run within two years.');
}

// The start of the next local hour in absolute time (an hour apart, whatever the zone's jumps).
function nextHourStart(time: Date): number {
  return time.getTime() + (60 - time.getMinutes()) * 60_000;
}
