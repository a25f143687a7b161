// How the Data Sync screens write times: relative ages and the locale's date and time.

export function relativeAge(iso: string, now: number): string | null {
  const seconds = (now - Date.parse(iso)) / 1000;
  if (!Number.isFinite(seconds)) return null;
  if (seconds < 45) return 'just now';
  const counted = (value: number, unit: string) => {
    const rounded = Math.max(1, Math.round(value));
    return `${rounded} ${unit}${rounded === 1 ? '' : 's'} ago`;
  };
  if (seconds < 3600) return counted(seconds / 60, 'minute');
  if (seconds < 86400) return counted(seconds / 3600, 'hour');
  if (seconds < 30 * 86400) return counted(seconds / 86400, 'day');
  return null;
}

export function dateTime(iso: string | null | undefined): string {
  if (!iso) return 'never';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}
