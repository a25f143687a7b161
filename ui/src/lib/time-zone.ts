// The system's IANA time zone as the page's Intl reads it.

// Reading it makes a date formatter, which costs far more than the read: the zone is kept while
// the UTC offset stays, so a new zone that moves the offset is read anew.
let last: { offset: number; zone: string | undefined } | null = null;

export function systemTimeZone(): string | undefined {
  const offset = new Date().getTimezoneOffset();
  if (last?.offset !== offset) {
    last = { offset, zone: Intl.DateTimeFormat().resolvedOptions().timeZone || undefined };
  }
  return last.zone;
}
