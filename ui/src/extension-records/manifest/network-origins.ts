// The `network` field: the origins an extension may fetch from.
import { IssueList, isObject } from './issues';

const WILDCARDS = new Set(['https://*', 'http://*']);

/** The origin a declared entry stands for, or the message saying why it cannot be one. */
export function readOrigin(entry: unknown): { origin: string } | { message: string } {
  if (typeof entry !== 'string' || entry.trim() === '') {
    return { message: 'Network origins must be non-empty strings.' };
  }
  const text = entry.trim();
  if (WILDCARDS.has(text)) return { origin: text };
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return { message: 'Network origins must be valid HTTP or HTTPS origins.' };
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    return { message: 'Network origins must use HTTP or HTTPS.' };
  }
  if (url.pathname !== '/' || url.username || url.password || url.search || url.hash || /[?#]/.test(text)) {
    return { message: 'Network origins cannot include paths, credentials, query strings, or hashes.' };
  }
  return { origin: url.origin };
}

export function readNetwork(value: unknown, issues: IssueList): { allowedOrigins: string[] } | undefined {
  if (value === undefined) return undefined;
  if (!isObject(value)) {
    issues.error('network_invalid', 'network', 'Network access must be an object.');
    return undefined;
  }
  const list = value.allowedOrigins;
  if (!Array.isArray(list)) {
    issues.error('network_allowed_origins_invalid', 'network.allowedOrigins', 'Network access needs allowed origins.');
    return undefined;
  }
  const allowedOrigins: string[] = [];
  list.forEach((entry, index) => {
    const read = readOrigin(entry);
    if ('origin' in read) {
      if (!allowedOrigins.includes(read.origin)) allowedOrigins.push(read.origin);
    } else {
      issues.error('network_origin_invalid', `network.allowedOrigins[${index}]`, read.message);
    }
  });
  return { allowedOrigins };
}
