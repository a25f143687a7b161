// What a reconcile proposes for a learning folder's memory: durable statements of the recent user
// messages and the brief's live items, low-value and repeated entries left out.
import type { WorkingBriefState } from './brief-state';
import { durableStatements } from './durable-statements';
import { turnExcerpt } from './reconcile-task';
import { firstCodePoints } from '../lib/code-points';

export type CandidateKind = 'fact' | 'constraint' | 'decision' | 'task' | 'artifact';

export interface ProposedCandidate {
  kind: CandidateKind;
  key: string | null;
  value: string;
  rationale: string;
  sourceExcerpt: string | null;
}

export interface CandidateMessage {
  role: string;
  content: string;
}

export const CANDIDATE_RATIONALES: Record<CandidateKind, string> = {
  fact: 'Useful background for future chats in this folder.',
  constraint: 'Keeps future chats inside a known boundary.',
  decision: 'Prevents future chats from reopening a settled choice.',
  task: 'Helps future chats continue unresolved folder work.',
  artifact: 'Makes a reusable output easy to find again.',
};

const VALUE_LIMIT = 420;
const CANDIDATE_LIMIT = 10;
const LOW_VALUE_PREFIXES = [
  'the user asked',
  'the user wants',
  'the assistant should',
  'this chat',
  'this conversation',
  'recent turns',
  'attached memory packs',
  'zividuz eduze found',
  'zividuz eduze included',
];

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** Collapsed, trimmed and lower-cased: how candidate texts compare. */
export const comparable = (text: string | null) => collapse(text ?? '').toLowerCase();

function cutValue(value: string): string {
  const text = collapse(value);
  return firstCodePoints(text, VALUE_LIMIT) === text
    ? text
    : `${firstCodePoints(text, VALUE_LIMIT - 3)}...`;
}

function isLowValue({ kind, key, value }: Omit<ProposedCandidate, 'rationale' | 'sourceExcerpt'>): boolean {
  const keyText = key ?? '';
  const joined = `${keyText} ${value}`.trim();
  if (joined.length < 24 || (value.length < 12 && keyText.length < 32)) return true;
  const keyed = kind === 'fact' || kind === 'constraint' || kind === 'decision';
  if (keyed && comparable(keyText) === comparable(value)) return true;
  const lowerJoined = joined.toLowerCase();
  const lowerValue = value.toLowerCase();
  return LOW_VALUE_PREFIXES.some((prefix) => lowerJoined.startsWith(prefix) || lowerValue.startsWith(prefix));
}

interface Gathered {
  kind: CandidateKind;
  key: string | null;
  value: string;
  ownExcerpt?: string;
}

function briefItems(state: WorkingBriefState): Gathered[] {
  const keyed = (kind: CandidateKind, items: WorkingBriefState['facts']) =>
    items
      .filter((item) => item.status === 'current' || item.status === 'candidate')
      .map((item) => ({ kind, key: item.key, value: item.value }));
  const titled = (kind: CandidateKind, items: WorkingBriefState['open_tasks'], statuses: string[]) =>
    items
      .filter((item) => statuses.includes(item.status))
      .map((item) => ({ kind, key: item.title, value: item.detail ?? item.title }));
  return [
    ...keyed('fact', state.facts),
    ...keyed('constraint', state.constraints),
    ...keyed('decision', state.decisions),
    ...titled('task', state.open_tasks, ['open', 'in_progress']),
    ...titled('artifact', state.artifacts, ['current', 'draft']),
  ];
}

/** The candidates of one reconcile, in the order they are proposed, at most ten. */
export function gatherFolderCandidates(
  state: WorkingBriefState,
  recentMessages: readonly CandidateMessage[],
): ProposedCandidate[] {
  const statements: Gathered[] = recentMessages
    .filter((message) => message.role === 'user')
    .flatMap((message) =>
      durableStatements(message.content).map((statement) => ({
        ...statement,
        key: null,
        ownExcerpt: turnExcerpt(message.content),
      })),
    );
  const lastSpoken = recentMessages.filter((message) => message.role === 'user' || message.role === 'assistant').at(-1);
  const fallbackExcerpt =
    state.evidence_refs.at(-1)?.excerpt ?? (lastSpoken ? turnExcerpt(lastSpoken.content) : null);

  const seen = new Set<string>();
  const candidates: ProposedCandidate[] = [];
  for (const entry of [...statements, ...briefItems(state)]) {
    const candidate = { kind: entry.kind, key: entry.key, value: cutValue(entry.value) };
    if (isLowValue(candidate)) continue;
    const identity = [candidate.kind, comparable(candidate.key), comparable(candidate.value)].join('\n');
    if (seen.has(identity)) continue;
    seen.add(identity);
    candidates.push({
      ...candidate,
      rationale: CANDIDATE_RATIONALES[candidate.kind],
      sourceExcerpt: entry.ownExcerpt ?? fallbackExcerpt,
    });
    if (candidates.length === CANDIDATE_LIMIT) break;
  }
  return candidates;
}
