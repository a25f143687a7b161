// Network requests of an extension: only to the origins its manifest allows, without credentials,
// bounded in time and size, sent by the window's HTTP service.
import type { ExtensionRecord } from '../../registry/records';
import { ExtensionApiError, invalidArgument } from '../errors';
import type { NetworkAnswer, NetworkRequest } from '../host-context';
import { clampNumber, isPlainObject } from '../json-values';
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

export function prepareNetworkRequest(record: ExtensionRecord, raw: unknown): { request: NetworkRequest; maxCharacters: number; wantsJson: boolean } {
  const input = typeof raw === 'string' ? { url: raw } : isPlainObject(raw) ? raw : {};
  let url: URL;
  try {
    url = new URL(String(input.url ?? ''));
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
