// Network requests of an extension: only to the origins its manifest allows, each redirect hop
// included, without credentials, bounded in time and size, sent by the window's HTTP service.
import type { ExtensionRecord } from '../../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import type { NetworkAnswer, NetworkRequest } from '../host-context';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';
import {
  NETWORK_DEFAULT_MAX_CHARACTERS,
  NETWORK_DEFAULT_TIMEOUT_MS,
  NETWORK_MAX_HEADERS,
  NETWORK_MAX_MAX_CHARACTERS,
  NETWORK_MAX_TIMEOUT_MS,
  NETWORK_MIN_MAX_CHARACTERS,
  NETWORK_MIN_TIMEOUT_MS,
} from '../limits';

const METHODS = new Set(['POST', 'PUT', 'PATCH', 'DELETE', 'HEAD']);
const DROPPED_HEADERS = new Set(['cookie', 'host', 'origin', 'referer', 'set-cookie', 'user-agent']);

export function originAllowed(origin: string, protocol: string, allowed: readonly string[]): boolean {
  return allowed.some((entry) => entry === origin || entry === `${protocol}//*`);
}

/** The URL of a request or of a redirect's next hop, once the extension's grant allows it. */
function allowedUrl(record: ExtensionRecord, text: string, base?: string): URL {
  let url: URL;
  try {
    url = new URL(text, base);
  } catch {
    throw invalidArgument('Network request URL is invalid.', { field: 'url' });
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw invalidArgument('Network requests support HTTP and HTTPS URLs only.', { field: 'url' });
  }
  if (!originAllowed(url.origin, url.protocol, record.manifest.network?.allowedOrigins ?? [])) {
    throw new ExtensionApiError('PERMISSION_DENIED', `${record.manifest.name} is not allowed to connect to ${url.origin}.`, {
      extensionId: record.id,
      origin: url.origin,
    });
  }
  return url;
}

const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);

/**
 * The request that follows a redirect answer, its target checked against the grant like the
 * first; null when the answer is no redirect. 303, and 301 or 302 after a POST, go on as GET.
 */
export function redirectedRequest(record: ExtensionRecord, request: NetworkRequest, answer: NetworkAnswer): NetworkRequest | null {
  const location = Object.entries(answer.headers).find(([name]) => name.toLowerCase() === 'location')?.[1];
  if (!REDIRECT_STATUSES.has(answer.status) || location === undefined) return null;
  const url = allowedUrl(record, location, request.url);
  const asGet = (answer.status === 303 && request.method !== 'HEAD') || ((answer.status === 301 || answer.status === 302) && request.method === 'POST');
  if (!asGet) return { ...request, url: url.href };
  return { url: url.href, method: 'GET', headers: request.headers, timeoutMs: request.timeoutMs };
}

export function prepareNetworkRequest(record: ExtensionRecord, raw: unknown): { request: NetworkRequest; maxCharacters: number; wantsJson: boolean } {
  const input = typeof raw === 'string' ? { url: raw } : isPlainObject(raw) ? raw : {};
  const url = allowedUrl(record, String(input.url ?? ''));
  const method = typeof input.method === 'string' && METHODS.has(input.method.toUpperCase()) ? input.method.toUpperCase() : 'GET';
  const headers: Record<string, string> = {};
  if (isPlainObject(input.headers)) {
    for (const [name, value] of Object.entries(input.headers).slice(0, NETWORK_MAX_HEADERS)) {
      if (typeof value === 'string' && !DROPPED_HEADERS.has(name.toLowerCase())) headers[name] = value;
    }
  }
  const body = typeof input.body === 'string' && method !== 'GET' && method !== 'HEAD' ? input.body : undefined;
  return {
    request: {
      url: url.href,
      method,
      headers,
      ...(body === undefined ? {} : { body }),
      timeoutMs: clampNumber(input.timeoutMs, NETWORK_MIN_TIMEOUT_MS, NETWORK_MAX_TIMEOUT_MS, NETWORK_DEFAULT_TIMEOUT_MS),
    },
    maxCharacters: clampNumber(input.maxBytes, NETWORK_MIN_MAX_CHARACTERS, NETWORK_MAX_MAX_CHARACTERS, NETWORK_DEFAULT_MAX_CHARACTERS),
    wantsJson: input.responseType === 'json',
  };
}

export function networkResult(answer: NetworkAnswer, maxCharacters: number, wantsJson: boolean): Record<string, unknown> {
  const text = answer.text.slice(0, maxCharacters);
  const contentType = Object.entries(answer.headers).find(([name]) => name.toLowerCase() === 'content-type')?.[1] ?? '';
  const result: Record<string, unknown> = {
    url: answer.url,
    status: answer.status,
    statusText: answer.statusText,
    ok: answer.status >= 200 && answer.status < 300,
    headers: answer.headers,
    text,
  };
  if (wantsJson || contentType.includes('json')) {
    try {
      result.json = JSON.parse(text);
    } catch {
      // Text that does not parse stays text only.
    }
  }
  return result;
}
