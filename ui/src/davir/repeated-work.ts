// Repeated work worth packaging: recent chats that share title words and a workflow word,
// matched against the skills, presets, agents, Playbooks and tasks that already exist.
import type { ConversationFact, JobFact, WorkflowAsset } from './facts-types';
import type { ActionKind, AssetKind, PackageDraft, PackageForm, PulseCard, TargetView } from './snapshot-types';
import { shorten } from './text';

const WINDOW_DAYS = 30;
const NEW_CONVERSATION = 'New Conversation';
const STOP_WORDS = new Set(
  ('a about after again and are around before brief chat check tarn conversation create current daily ' +
    'draft for from get into latest new next note notes now on over review run task the this to update ' +
    'weekly with work').split(' '),
);
const WORKFLOW_WORDS = new Set(
  'analysis audit checklist compare digest handoff monitor plan procedure qa readiness report research sweep triage'.split(' '),
);

function stem(word: string): string {
  if (word.length > 5 && word.endsWith('ing')) return word.slice(0, -3);
  if (word.length > 4 && word.endsWith('ed')) return word.slice(0, -2);
  if (word.length > 4 && word.endsWith('s') && !/(ss|us|is)$/.test(word)) return word.slice(0, -1);
  return word;
}

/** The distinct stemmed words of a text, without short words and stop words, in order. */
export function workWords(text: string): string[] {
  const words = text
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, ' ')
    .split(/\s+/)
    .map(stem)
    .filter((word) => word.length >= 3 && !STOP_WORDS.has(word));
  return [...new Set(words)];
}

interface Signal {
  conversation: ConversationFact;
  titleWords: string[];
  words: Set<string>;
}

interface Group {
  key: string;
  signals: Signal[];
}

function signalsOf(conversations: readonly ConversationFact[], now: Date): Signal[] {
  const since = now.getTime() - WINDOW_DAYS * 86_400_000;
  return conversations
    .filter((chat) => chat.messageCount > 0 && chat.title !== NEW_CONVERSATION && Date.parse(chat.updatedAt) >= since)
    .map((chat) => ({
      conversation: chat,
      titleWords: workWords(chat.title),
      words: new Set(workWords(`${chat.title} ${chat.latestSummary || chat.latestMessage}`)),
    }))
    .filter((signal) => signal.titleWords.length >= 2);
}

function keysOf(titleWords: readonly string[]): string[] {
  const first = titleWords.slice(0, 6);
  const keys: string[] = [];
  for (let i = 0; i < first.length; i += 1) {
    for (let j = i + 1; j < first.length; j += 1) keys.push([first[i]!, first[j]!].sort().join(':'));
  }
  return keys;
}

const newestFirst = (a: Signal, b: Signal) => b.conversation.updatedAt.localeCompare(a.conversation.updatedAt);

function groupsOf(signals: readonly Signal[]): Group[] {
  const byKey = new Map<string, Signal[]>();
  for (const signal of signals) {
    for (const key of keysOf(signal.titleWords)) {
      const list = byKey.get(key) ?? [];
      if (!list.includes(signal)) list.push(signal);
      byKey.set(key, list);
    }
  }
  return [...byKey.entries()]
    .map(([key, list]) => ({ key, signals: [...list].sort(newestFirst) }))
    .filter(
      (group) =>
        group.signals.length >= 2 && group.signals.some((signal) => [...signal.words].some((word) => WORKFLOW_WORDS.has(word))),
    );
}

interface AssetMatch {
  asset: WorkflowAsset;
  score: number;
}

function bestMatch(words: ReadonlySet<string>, assets: readonly WorkflowAsset[]): AssetMatch | null {
  let best: AssetMatch | null = null;
  for (const asset of assets) {
    const assetWords = new Set(workWords(`${asset.name} ${asset.text}`));
    const shared = [...assetWords].filter((word) => words.has(word)).length;
    if (shared < 2) continue;
    const score = shared / Math.min(assetWords.size, words.size);
    if (score >= 0.6 && (!best || score > best.score)) best = { asset, score };
  }
  return best;
}

const has = (text: string, words: readonly string[]) =>
  words.some((word) => new RegExp(`\\b${word}\\b`).test(text));

function formOf(text: string, playbookMatch: boolean): PackageForm {
  if (playbookMatch) return 'playbook_update';
  if (has(text, ['audit', 'compare', 'debug', 'investigate', 'research', 'root cause', 'verify'])) return 'task_force_item';
  if (
    has(text, ['digest', 'monitor', 'reminder', 'report', 'standup']) ||
    (has(text, ['daily', 'weekly', 'monthly', 'recurring', 'scheduled', 'every', 'morning']) && has(text, ['handoff']))
  ) {
    return 'scheduled_task';
  }
  return 'skill';
}

const ASSET_LABELS: Record<AssetKind, string> = {
  skill: 'Skill',
  task_force_item: 'Task Force item',
  agent: 'Agent',
  playbook: 'Playbook',
  scheduled_task: 'Scheduled Task',
};
const FORM_LABELS: Record<PackageForm, string> = {
  skill: 'Skill',
  task_force_item: 'Task Force item',
  scheduled_task: 'Scheduled Task',
  playbook_update: 'Playbook update',
};
const FORM_OUTPUTS: Record<PackageForm, string> = {
  skill: 'A reusable skill with the checklist and the expected result.',
  task_force_item: 'A Task Force helper that investigates and returns findings with evidence.',
  scheduled_task: 'A scheduled task that delivers the result on its rhythm.',
  playbook_update: 'An update to the existing Playbook with the repeated steps.',
};

function actionOf(kind: AssetKind | PackageForm): { kind: ActionKind; targetView: TargetView } {
  switch (kind) {
    case 'skill':
      return { kind: 'open_skills', targetView: 'skills' };
    case 'agent':
      return { kind: 'open_agents', targetView: 'agents' };
    case 'task_force_item':
      return { kind: 'open_task_force', targetView: 'settings' };
    case 'scheduled_task':
      return { kind: 'open_tasks', targetView: 'tasks' };
    default:
      return { kind: 'open_playbooks', targetView: 'playbooks' };
  }
}

interface Candidate {
  group: Group;
  label: string;
  form: PackageForm;
  match: AssetMatch | null;
}

function candidateOf(group: Group, assets: readonly WorkflowAsset[], jobs: readonly JobFact[]): Candidate | null {
  const words = new Set(group.signals.flatMap((signal) => [...signal.words]));
  const text = group.signals
    .map((signal) => `${signal.conversation.title} ${signal.conversation.latestSummary || signal.conversation.latestMessage}`)
    .join(' ')
    .toLowerCase();
  const playbookMatch = bestMatch(words, assets.filter((asset) => asset.kind === 'playbook'));
  const form = formOf(text, playbookMatch !== null);
  const match = playbookMatch ?? bestMatch(words, assets);
  if (form === 'scheduled_task' && match?.asset.kind === 'scheduled_task' && jobs.some((job) => job.id === match.asset.id)) {
    return null;
  }
  const newest = group.signals[0]!;
  const keyWords = group.key.split(':');
  const label = newest.titleWords
    .filter((word) => keyWords.includes(word))
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
  return { group, label, form, match };
}

function cardOf(candidate: Candidate, index: number): PulseCard {
  const { group, match, form } = candidate;
  const signals = group.signals;
  const newest = signals[0]!.conversation;
  const extend = match !== null;
  const draft: PackageDraft = {
    form,
    confidence: signals.length >= 3 || extend ? 'high' : 'medium',
    occurrenceCount: signals.length,
    stableInputs: 'Recent chats with the same topic, similar inputs, and repeated follow-up work.',
    repeatableProcedure:
      'Review the recurring sources, follow the same checklist, capture the result, and keep source links attached.',
    output: FORM_OUTPUTS[form],
    coverage: extend ? 'extend_existing' : 'missing',
    evidence: signals.slice(0, 4).map(({ conversation }) => ({
      sourceId: conversation.id,
      sourceKind: 'conversation',
      title: conversation.title,
      date: conversation.updatedAt,
      excerpt: shorten(conversation.latestSummary || conversation.latestMessage, 140),
    })),
  };
  const action = actionOf(match ? match.asset.kind : form);
  return {
    id: `workflow:${group.key}`,
    stableKey: `workflow:${group.key}`,
    kind: 'ready_for_tarn',
    priority: 78 - index,
    title: `Package repeated ${candidate.label}`,
    body:
      `Seen ${signals.length} times in the last ${WINDOW_DAYS} days. ` +
      (match
        ? `The closest existing item is a ${ASSET_LABELS[match.asset.kind]}.`
        : `A ${FORM_LABELS[form]} looks like the smallest useful form.`),
    detail: 'Review the draft and evidence before creating anything.',
    reason: match ? `It may fit ${match.asset.name}.` : 'No matching reusable item was found.',
    actionLabel: 'Review draft',
    action: { ...action, targetId: match?.asset.id ?? null },
    sourceCount: signals.length,
    createdAt: newest.updatedAt,
    lastSourceAt: newest.updatedAt,
    sourceIds: signals.slice(0, 8).map(({ conversation }) => conversation.id),
    packageDraft: draft,
  };
}

/** At most two cards for repeated work that no existing item covers yet. */
export function repeatedWorkCards(
  conversations: readonly ConversationFact[],
  assets: readonly WorkflowAsset[],
  jobs: readonly JobFact[],
  now: Date,
): PulseCard[] {
  const groups = groupsOf(signalsOf(conversations, now)).sort(
    (a, b) => b.signals.length - a.signals.length || newestFirst(a.signals[0]!, b.signals[0]!),
  );
  const taken = new Set<string>();
  const chosen: Candidate[] = [];
  for (const group of groups) {
    if (chosen.length === 2) break;
    if (group.signals.some((signal) => taken.has(signal.conversation.id))) continue;
    group.signals.forEach((signal) => taken.add(signal.conversation.id));
    const candidate = candidateOf(group, assets, jobs);
    if (candidate) chosen.push(candidate);
  }
  return chosen.map(cardOf);
}
