// The "Current Date" lines: the local and the UTC moment of the turn.
import { systemTimeZone } from '../../lib/time-zone';

const FORMATS = {
  date: { weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' },
  time: { hour: 'numeric', minute: '2-digit', second: '2-digit', timeZoneName: 'short' },
  parts: {
    hourCycle: 'h23',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  },
} satisfies Record<string, Intl.DateTimeFormatOptions>;

const formatters = new Map<string, Intl.DateTimeFormat>();

/** Making a formatter costs far more than formatting; one is kept per zone and format. */
function formatter(timeZone: string, format: keyof typeof FORMATS): Intl.DateTimeFormat {
  const key = `${format} ${timeZone}`;
  let made = formatters.get(key);
  if (!made) {
    made = new Intl.DateTimeFormat('en-US', { timeZone, ...FORMATS[format] });
    formatters.set(key, made);
  }
  return made;
}

function validTimeZone(zone: string | undefined): string | null {
  if (!zone) return null;
  try {
    formatter(zone, 'date');
    return zone;
  } catch {
    return null;
  }
}

/** The given zone ("UTC" when it is not valid), else the system's, else "UTC". */
export function resolveTimeZone(zone?: string): string {
  if (zone) return validTimeZone(zone) ?? 'UTC';
  return validTimeZone(systemTimeZone()) ?? 'UTC';
}

function dateText(now: Date, timeZone: string): string {
  return formatter(timeZone, 'date').format(now);
}

function timeText(now: Date, timeZone: string): string {
  return formatter(timeZone, 'time').format(now);
}

const pad = (value: number) => String(value).padStart(2, '0');

/** Minutes east of UTC of `timeZone` at `now`. */
function offsetMinutes(now: Date, timeZone: string): number {
  const parts = formatter(timeZone, 'parts').formatToParts(now);
  const part = (type: string) => Number(parts.find((entry) => entry.type === type)?.value ?? 0);
  const asUtc = Date.UTC(
    part('year'),
    part('month') - 1,
    part('day'),
    part('hour'),
    part('minute'),
    part('second'),
  );
  return Math.round((asUtc - Math.floor(now.getTime() / 1000) * 1000) / 60000);
}

function offsetText(minutes: number): string {
  const sign = minutes < 0 ? '-' : '+';
  const absolute = Math.abs(minutes);
  return `${sign}${pad(Math.floor(absolute / 60))}:${pad(absolute % 60)}`;
}

function localIso(now: Date, minutes: number): string {
  const shifted = new Date(now.getTime() + minutes * 60000);
  return `${shifted.toISOString().slice(0, 23)}${offsetText(minutes)}`;
}

export function currentDateLines(now: Date, zone?: string): string[] {
  const timeZone = resolveTimeZone(zone);
  const offset = offsetMinutes(now, timeZone);
  return [
    `- Local: ${dateText(now, timeZone)} at ${timeText(now, timeZone)} (${timeZone}, UTC${offsetText(offset)}; ${localIso(now, offset)})`,
    `- UTC: ${dateText(now, 'UTC')} at ${timeText(now, 'UTC')} (${now.toISOString()})`,
    '- Use the local date for relative dates like today, tomorrow, and this week unless the user gives another timezone or reference date.',
  ];
}
