// The working brief's distilled state: every text normalised and cut to its limit, lists capped,
// and transcript-like text refused.
import { createId } from '../data/ids';
import { isJsonRecord } from '../lib/json-record';
import { firstCodePoints } from '../lib/code-points';

export const TRANSCRIPT_TEXT_ERROR = 'Memory content must be distilled state, not transcript text.';

export interface KeyedItem {
  id: string;
  key: string;
  value: string;
  status: string;
  note: string | null;
}

export interface TitledItem {
  id: string;
  title: string;
  status: string;
  detail: string | null;
}

export interface EvidenceRef {
  id: string;
  kind: 'message';
  message_id: string;
  sequence: number;
  role: 'user' | 'assistant' | 'tool';
  excerpt: string;
  created_at: string;
}

export interface WorkingBriefState {
  summary: string;
  facts: KeyedItem[];
  constraints: KeyedItem[];
  decisions: KeyedItem[];
  open_tasks: TitledItem[];
  open_questions: TitledItem[];
  artifacts: TitledItem[];
  changes_since_last_revision: string[];
  evidence_refs: EvidenceRef[];
}

const LIST_LIMIT = 32;
const CHANGES_LIMIT = 24;
const KEYED_STATUSES = ['current', 'candidate', 'superseded', 'resolved', 'archived'];
const TASK_STATUSES = ['open', 'in_progress', 'resolved', 'superseded', 'archived'];
const QUESTION_STATUSES = ['open', 'resolved', 'archived'];
const ARTIFACT_STATUSES = ['draft', 'current', 'superseded', 'archived'];
const ROLES = ['user', 'assistant', 'tool'] as const;

const TRANSCRIPT_SPEAKER = /(?:^|\s)(?:user|assistant|tool|system):\s/;
const TRANSCRIPT_TURN = /turn [12]/;

function isTranscriptLike(text: string): boolean {
  const lower = text.toLowerCase();
  return TRANSCRIPT_SPEAKER.test(lower) || TRANSCRIPT_TURN.test(lower);
}

/** White space collapsed, trimmed, cut to `limit`; transcript-like text throws. */
export function normaliseMemoryText(value: unknown, limit: number): string {
  if (typeof value !== 'string') return '';
  const text = firstCodePoints(value.replace(/\s+/g, ' ').trim(), limit).trim();
  if (isTranscriptLike(text)) throw new Error(TRANSCRIPT_TEXT_ERROR);
  return text;
}

function optionalText(value: unknown, limit: number): string | null {
  const text = normaliseMemoryText(value, limit);
  return text === '' ? null : text;
}

function records(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isJsonRecord) : [];
}

function itemId(value: unknown): string {
  return typeof value === 'string' && value.trim() !== '' ? value : createId();
}

function status(value: unknown, allowed: readonly string[]): string {
  return typeof value === 'string' && allowed.includes(value) ? value : allowed[0]!;
}

function keyedItems(value: unknown): KeyedItem[] {
  const items: KeyedItem[] = [];
  for (const item of records(value)) {
    const key = normaliseMemoryText(item.key, 120);
    const text = normaliseMemoryText(item.value, 400);
    if (key === '' || text === '') continue;
    items.push({
      id: itemId(item.id),
      key,
      value: text,
      status: status(item.status, KEYED_STATUSES),
      note: optionalText(item.note, 500),
    });
  }
  return items.slice(0, LIST_LIMIT);
}

function titledItems(value: unknown, statuses: readonly string[]): TitledItem[] {
  const items: TitledItem[] = [];
  for (const item of records(value)) {
    const title = normaliseMemoryText(item.title, 180);
    if (title === '') continue;
    items.push({
      id: itemId(item.id),
      title,
      status: status(item.status, statuses),
      detail: optionalText(item.detail, 500),
    });
  }
  return items.slice(0, LIST_LIMIT);
}

function changes(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((entry) => normaliseMemoryText(entry, 220))
    .filter((entry) => entry !== '')
    .slice(0, CHANGES_LIMIT);
}

function evidenceRefs(value: unknown): EvidenceRef[] {
  const refs: EvidenceRef[] = [];
  for (const item of records(value)) {
    const messageId = typeof item.message_id === 'string' ? item.message_id.trim() : '';
    const excerpt = normaliseMemoryText(item.excerpt, 220);
    const createdAt = typeof item.created_at === 'string' ? item.created_at.trim() : '';
    const sequence = item.sequence;
    if (!messageId || !excerpt || !createdAt) continue;
    if (typeof sequence !== 'number' || !Number.isFinite(sequence)) continue;
    const role = ROLES.find((candidate) => candidate === item.role) ?? 'user';
    refs.push({
      id: itemId(item.id),
      kind: 'message',
      message_id: messageId,
      sequence,
      role,
      excerpt,
      created_at: createdAt,
    });
  }
  return refs.slice(0, LIST_LIMIT);
}

/** The state a model answer or a stored row holds, in its normal form. */
export function normaliseWorkingBriefState(value: unknown): WorkingBriefState {
  const raw = isJsonRecord(value) ? value : {};
  return {
    summary: normaliseMemoryText(raw.summary, 1200),
    facts: keyedItems(raw.facts),
    constraints: keyedItems(raw.constraints),
    decisions: keyedItems(raw.decisions),
    open_tasks: titledItems(raw.open_tasks, TASK_STATUSES),
    open_questions: titledItems(raw.open_questions, QUESTION_STATUSES),
    artifacts: titledItems(raw.artifacts, ARTIFACT_STATUSES),
    changes_since_last_revision: changes(raw.changes_since_last_revision),
    evidence_refs: evidenceRefs(raw.evidence_refs),
  };
}

export function emptyWorkingBriefState(): WorkingBriefState {
  return normaliseWorkingBriefState({});
}

/** A stored state read leniently: an unreadable or refused one is empty. */
export function readStoredBriefState(json: string | null): WorkingBriefState {
  try {
    return normaliseWorkingBriefState(JSON.parse(json ?? '{}'));
  } catch {
    return emptyWorkingBriefState();
  }
}
