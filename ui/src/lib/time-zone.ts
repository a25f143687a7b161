// The system's IANA time zone as the page's Intl reads it.

// Reading it makes a date formatter, which costs far more than the read: the zone is kept per
// UTC offset, so a new zone that moves the offset is read anew.
const zones = new Map<number, string | undefined>();

export function systemTimeZone(): string | undefined {
  const offset = new Date().getTimezoneOffset();
  if (!zones.has(offset)) {
    zones.set(offset, Intl.DateTimeFormat().resolvedOptions().timeZone || undefined);
  }
  return zones.get(offset);
}
