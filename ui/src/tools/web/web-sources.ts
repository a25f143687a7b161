// The `webSources` record of web tool results, normalised as the chat keeps it.
import type { JsonObject } from '../types';

const LIMITS = { title: 500, snippet: 4000, domain: 255, query: 1000, imageAlt: 500, publishedAt: 80 };
const MAX_SOURCES = 20;
const MAX_URL_LENGTH = 8192;
const SOURCE_TYPES = new Set(['article', 'product', 'place', 'video', 'image', 'other']);

export interface WebSource {
  title: string;
  url: string;
  snippet: string;
  domain: string;
  rank: number;
  imageUrl?: string;
  imageAlt?: string;
  publishedAt?: string;
  sourceType?: string;
}

export interface WebSources {
  kind: 'search' | 'fetch';
  query?: string;
  url?: string;
  hiddenCount: number;
  sources: WebSource[];
}

/** Trimmed; longer texts end in "..." after being cut to the limit minus 3 and trimmed again. */
export function cutText(value: unknown, limit: number): string {
  const text = typeof value === 'string' ? value.trim() : '';
  const characters = [...text];
  if (characters.length <= limit) return text;
  return `${characters.slice(0, limit - 3).join('').trimEnd()}...`;
}

/** An http or https URL of at most 8,192 characters, else null (never cut). */
export function webUrl(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text === '' || text.length > MAX_URL_LENGTH) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? text : null;
  } catch {
    return null;
  }
}

/** The host without a leading "www.". */
export function domainOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}

function publishedAt(value: unknown): string | undefined {
  const text = cutText(value, LIMITS.publishedAt);
  if (text === '') return undefined;
  const time = Date.parse(text);
  return Number.isNaN(time) ? text : new Date(time).toISOString();
}

function normalizeSource(raw: unknown, index: number, searchLens: boolean): WebSource | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const entry = raw as Record<string, unknown>;
  const url = webUrl(entry.url);
  if (!url) return null;
  const title = cutText(entry.title, LIMITS.title);
  const source: WebSource = {
    title: title === '' ? url : title,
    url,
    snippet: cutText(entry.snippet, LIMITS.snippet),
    domain: cutText(typeof entry.domain === 'string' ? entry.domain : domainOf(url), LIMITS.domain),
    rank: typeof entry.rank === 'number' ? entry.rank : index + 1,
  };
  if (!searchLens) return source;
  const imageUrl = webUrl(entry.imageUrl);
  if (imageUrl) source.imageUrl = imageUrl;
  const imageAlt = cutText(entry.imageAlt, LIMITS.imageAlt);
  if (imageAlt) source.imageAlt = imageAlt;
  const published = publishedAt(entry.publishedAt);
  if (published) source.publishedAt = published;
  if (typeof entry.sourceType === 'string' && SOURCE_TYPES.has(entry.sourceType))
    source.sourceType = entry.sourceType;
  return source;
}

/** The record of a backend's metadata, or null when it has none. */
export function normalizeWebSources(value: unknown, searchLens: boolean): WebSources | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const list = Array.isArray(record.sources) ? record.sources : [];
  const sources = list
    .map((entry, index) => normalizeSource(entry, index, searchLens))
    .filter((source): source is WebSource => source !== null)
    .slice(0, MAX_SOURCES);
  const normalized: WebSources = {
    kind: record.kind === 'fetch' ? 'fetch' : 'search',
    hiddenCount: typeof record.hiddenCount === 'number' ? record.hiddenCount : 0,
    sources,
  };
  if (typeof record.query === 'string') normalized.query = cutText(record.query, LIMITS.query);
  const url = webUrl(record.url);
  if (url) normalized.url = url;
  return normalized;
}

export function webSourcesMetadata(sources: WebSources): JsonObject {
  return { webSources: sources as unknown as JsonObject };
}
