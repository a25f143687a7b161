// A memory pack's state: the working brief's durable parts with their limits, and its tags.
import { isJsonRecord } from '../lib/json-record';
import { normaliseWorkingBriefState, type EvidenceRef, type KeyedItem, type TitledItem } from './brief-state';
import { firstCodePoints } from '../lib/code-points';

export interface MemoryPackState {
  durable_summary: string;
  facts: KeyedItem[];
  constraints: KeyedItem[];
  decisions: KeyedItem[];
  open_tasks: TitledItem[];
  artifacts: TitledItem[];
  evidence_refs: EvidenceRef[];
  tags: string[];
}

const TAG_LIMIT = 16;
const TAG_LENGTH = 40;

/** Lower-cased, white space collapsed, each cut to 40 characters, repeats dropped, at most 16. */
export function normaliseTags(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const tags = value
    .filter((tag): tag is string => typeof tag === 'string')
    .map((tag) => firstCodePoints(tag.toLowerCase().replace(/\s+/g, ' ').trim(), TAG_LENGTH).trim())
    .filter((tag) => tag !== '');
  return [...new Set(tags)].slice(0, TAG_LIMIT);
}

export function normaliseMemoryPackState(value: unknown): MemoryPackState {
  const raw = isJsonRecord(value) ? value : {};
  const brief = normaliseWorkingBriefState({ ...raw, summary: raw.durable_summary });
  return {
    durable_summary: brief.summary,
    facts: brief.facts,
    constraints: brief.constraints,
    decisions: brief.decisions,
    open_tasks: brief.open_tasks,
    artifacts: brief.artifacts,
    evidence_refs: brief.evidence_refs,
    tags: normaliseTags(raw.tags),
  };
}

/** A stored state read leniently: an unreadable or refused one is empty. */
export function readStoredPackState(json: string | null): MemoryPackState {
  try {
    return normaliseMemoryPackState(JSON.parse(json ?? '{}'));
  } catch {
    return normaliseMemoryPackState({});
  }
}

export interface PackSearchDocument {
  title: string;
  summary: string;
  tags: string[];
  content_text: string;
}

const TITLE_LENGTH = 160;

export function normalisePackTitle(title: string): string {
  return firstCodePoints(title.replace(/\s+/g, ' ').trim(), TITLE_LENGTH).trim();
}

/** What full-text search reads of a pack: every item's key and value, then task and artifact titles. */
export function packSearchDocument(title: string, state: MemoryPackState): PackSearchDocument {
  const keyed = [...state.facts, ...state.constraints, ...state.decisions].map((item) => `${item.key}: ${item.value}`);
  const titled = [...state.open_tasks, ...state.artifacts].map((item) => item.title);
  return {
    title: normalisePackTitle(title),
    summary: state.durable_summary,
    tags: state.tags,
    content_text: [...keyed, ...titled].join('\n'),
  };
}
