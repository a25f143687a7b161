// English descriptions of five-field cron expressions ("At 9:00 AM, Monday through Friday").
import { normalizeCronExpression, parseCronExpression } from './cron';

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

/** "9:05 AM": a 12-hour clock without a leading zero on the hour. */
export function clockText(hour: number, minute: number): string {
  const suffix = hour < 12 ? 'AM' : 'PM';
  const twelve = hour % 12 === 0 ? 12 : hour % 12;
  return `${twelve}:${String(minute).padStart(2, '0')} ${suffix}`;
}

const STEP = /^(\*|\d+)\/(\d+)$/;
const RANGE = /^(\d+)-(\d+)$/;

function listText(items: string[]): string {
  if (items.length <= 1) return items.join('');
  return `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

// A field as words, naming its values with `name`; null when the form is not one we phrase.
function fieldText(field: string, unit: string, name: (value: number) => string): string | null {
  const step = STEP.exec(field);
  if (step) {
    const every = `every ${step[2]} ${unit}s`;
    return step[1] === '*' ? every : null;
  }
  const parts: string[] = [];
  for (const item of field.split(',')) {
    const range = RANGE.exec(item);
    if (range) parts.push(`${name(Number(range[1]))} through ${name(Number(range[2]))}`);
    else if (/^\d+$/.test(item)) parts.push(name(Number(item)));
    else return null;
  }
  return listText(parts);
}

function timeText(minute: string, hour: string): string | null {
  if (/^\d+$/.test(minute) && /^\d+(,\d+)*$/.test(hour)) {
    return `At ${listText(hour.split(',').map((h) => clockText(Number(h), Number(minute))))}`;
  }
  if (minute === '*' && hour === '*') return 'Every minute';
  const minutes = minute === '*' ? 'Every minute' : fieldText(minute, 'minute', String);
  if (!minutes) return null;
  const minutesText = /^every/.test(minutes)
    ? minutes.charAt(0).toUpperCase() + minutes.slice(1)
    : `At ${minutes} minutes past the hour`;
  if (hour === '*') return minutesText;
  const hours = fieldText(hour, 'hour', (h) => clockText(h, 0));
  if (!hours) return null;
  return /^every/.test(hours) ? `${minutesText}, ${hours}` : `${minutesText}, between ${hours}`;
}

/** The expression in English; null when it cannot be read or phrased. */
export function describeCronExpression(text: string): string | null {
  let expression: string;
  try {
    expression = normalizeCronExpression(text);
    parseCronExpression(expression);
  } catch {
    return null;
  }
  const [minute = '', hour = '', dayOfMonth = '', month = '', dayOfWeek = ''] = expression.split(' ');
  const clauses = [timeText(minute, hour)];
  if (dayOfMonth !== '*') {
    const days = fieldText(dayOfMonth, 'day', String);
    clauses.push(days && (/^every/.test(days) ? days : `on day ${days} of the month`));
  }
  if (dayOfWeek !== '*') {
    const days = fieldText(dayOfWeek, 'day', (day) => WEEKDAYS[day % 7] ?? String(day));
    clauses.push(days && (/^every/.test(days) ? days : `${dayOfMonth === '*' ? 'only on' : 'or on'} ${days}`));
  }
  if (month !== '*') {
    const months = fieldText(month, 'month', (value) => MONTHS[value - 1] ?? String(value));
    clauses.push(months && (/^every/.test(months) ? months : `only in ${months}`));
  }
  if (clauses.some((clause) => !clause)) return null;
  return clauses.join(', ');
}
