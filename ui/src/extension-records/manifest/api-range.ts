// Extension API compatibility: a range in the manifest matched against the application's API.
export const EXTENSION_API_VERSION = '1.0.0';

type Version = [number, number, number];

const APP_API: Version = [1, 0, 0];

function parseVersion(text: string): Version | null {
  const match = /^(\d+)\.(\d+)\.(\d+)$/.exec(text);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

function compare(a: Version, b: Version): number {
  for (let index = 0; index < 3; index += 1) {
    const difference = a[index]! - b[index]!;
    if (difference !== 0) return Math.sign(difference);
  }
  return 0;
}

/** Whether the range admits the application's API; null when the range cannot be read. */
export function apiRangeMatches(range: string, api: Version = APP_API): boolean | null {
  const text = range.trim();
  if (text === '*') return true;
  const major = /^(\d+)\.[x*]$/.exec(text);
  if (major) return Number(major[1]) === api[0];
  const match = /^(>=|>|<=|<|\^|~)?\s*(.+)$/.exec(text);
  const version = match ? parseVersion(match[2]!) : null;
  if (!match || !version) return null;
  const order = compare(api, version);
  switch (match[1]) {
    case '>=':
      return order >= 0;
    case '>':
      return order > 0;
    case '<=':
      return order <= 0;
    case '<':
      return order < 0;
    case '^':
      return api[0] === version[0] && order >= 0;
    case '~':
      return api[0] === version[0] && api[1] === version[1] && order >= 0;
    default:
      return order === 0;
  }
}
