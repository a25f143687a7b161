// A stored time as the screens show it.

/** Local short month, day, hour and two-digit minute; "Not yet" when missing. */
export function screenTime(iso: string | null | undefined): string {
  const time = iso ? Date.parse(iso) : Number.NaN;
  if (Number.isNaN(time)) return 'Not yet';
  return new Date(time).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}
