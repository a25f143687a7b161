// A run's artifact shaped into a short desktop notification: a status, highlights and an action.
import type { ScheduledJobArtifact } from './task-types';
import { firstCodePoints } from '../lib/code-points';

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
const keyOf = (text: string) => collapse(text).toLowerCase();
const alnumKey = (text: string) => keyOf(text).replace(/[^a-z0-9]+/g, ' ').trim();

export function cutText(text: string, limit: number): string {
  return firstCodePoints(text, limit) === text
    ? text
    : `${firstCodePoints(text, limit - 3).trimEnd()}...`;
}

const GENERIC = new Set(['reminder', 'update', 'task result']);
const GREETING = /^(?:good morning|good afternoon|good evening|hello|hi|hey)\b/i;
const GREETING_WITH_PUNCTUATION = /^(?:good morning|good afternoon|good evening|hello|hi|hey)\b[\s,.!:;—–-]*/i;
const LABEL_PREFIX =
  /^(?:status|summary|highlights?|details?|action|next step|priority|priorities|issue|error|warning|update|result)\s*:\s*/i;
const stripLabel = (text: string) => text.replace(LABEL_PREFIX, '');

const ATTENTION = /\b(?:failed|blocked|error|warning|needs attention|issue|risk|overdue|missed|down|critical)\b/i;
const REPORTS_NONE = new RegExp(
  String.raw`\b(?:error|warning|issue|risk|failure|failed|blocked|critical|overdue|missed)s?\s*:\s*(?:none|no|false|0|n\/a|na|nothing|not found|clear|cleared|resolved)\b` +
    String.raw`|\bno (?:errors?|warnings?|issues?|risks?|failures?|problems?|actions? needed|attention needed)(?: found)?\b`,
  'i',
);
const ACTION_LEAD = /^(?:action|next step|next|todo|to do)\s*:/i;
const ACTION_WORD =
  /\b(?:action|todo|to do|next|follow up|follow-up|review|check|confirm|approve|respond|reply|pay|call|email|send|open|fix|investigate|submit|schedule)\b/i;

function bodyLines(artifact: ScheduledJobArtifact): string[] {
  const all = artifact.body_text.split('\n').map(collapse).filter(Boolean);
  const names = [artifact.title, artifact.job_label].filter((name) => name?.trim());
  const nameKeys = names.map(keyOf);
  const nameAlnum = names.map(alnumKey).filter(Boolean);
  const kept = all.filter((line) => {
    const key = keyOf(line);
    if (!key || key === 'reminder' || nameKeys.includes(key)) return false;
    if (line.endsWith(':') && nameAlnum.some((name) => alnumKey(line).includes(name))) return false;
    return true;
  });
  return kept.length ? kept : all;
}

function sentencesOf(lines: readonly string[]): string[] {
  const sentences: string[] = [];
  for (const line of lines) {
    const bare = line.replace(/^(?:[-*+•] |\d+[.)] )/, '');
    for (const piece of bare.split(/[;|]\s+|\s[•·]\s/)) {
      for (const part of piece.split(/(?<=[.!?])\s+(?=[A-Z0-9"'“(])/)) {
        const sentence = collapse(part.replace(GREETING_WITH_PUNCTUATION, ''));
        if (sentence && !GREETING.test(sentence)) sentences.push(sentence);
      }
    }
  }
  return sentences;
}

function statusOf(artifact: ScheduledJobArtifact, sentences: readonly string[]): string {
  if (sentences.some((sentence) => ATTENTION.test(sentence) && !REPORTS_NONE.test(sentence))) {
    return 'Needs attention';
  }
  const startsWithReminder = (text: string) => /^reminder\b/i.test(text.trim());
  if (
    artifact.conversation_title.startsWith('Reminder:') ||
    startsWithReminder(artifact.title) ||
    startsWithReminder(artifact.job_label)
  ) {
    return 'Reminder due';
  }
  if (
    /^watcher:/i.test(artifact.conversation_title) ||
    sentences.some((sentence) => /change detected|changed|detected/i.test(sentence))
  ) {
    return 'Change detected';
  }
  if ([artifact.title, artifact.job_label, artifact.conversation_title].some((text) => /\bbrief\b/i.test(text))) {
    return 'Brief ready';
  }
  return 'Result ready';
}

function usefulSummary(artifact: ScheduledJobArtifact): string | null {
  const summary = artifact.summary?.trim() ?? '';
  if (!summary || GENERIC.has(keyOf(summary)) || keyOf(summary) === keyOf(artifact.title)) return null;
  return summary;
}

/** Lines joined while they fit the length and count; a line that does not fit is cut once. */
export function fitLines(lines: readonly string[], maxLength: number, maxLines: number): string {
  const kept: string[] = [];
  let length = 0;
  for (const line of lines) {
    if (kept.length >= maxLines) break;
    const room = maxLength - length - (kept.length ? 1 : 0);
    if (line.length <= room) {
      kept.push(line);
      length += line.length + (kept.length > 1 ? 1 : 0);
      continue;
    }
    if (room > 8) kept.push(cutText(line, room));
    break;
  }
  return kept.join('\n');
}

export interface ShapedNotification {
  title: string;
  body: string;
  largeBody?: string;
  summary?: string;
}

export function shapeNotification(artifact: ScheduledJobArtifact): ShapedNotification {
  const lines = bodyLines(artifact);
  const sentences = sentencesOf(lines);
  const status = statusOf(artifact, sentences);
  const cleanOf = (sentence: string) => stripLabel(sentence).trim();
  const action =
    sentences.find((sentence) => ACTION_LEAD.test(sentence) && cleanOf(sentence)) ??
    sentences.find((sentence) => ACTION_WORD.test(sentence) && cleanOf(sentence));
  const actionText = action ? cleanOf(action.replace(ACTION_LEAD, '')) : null;

  const summary = usefulSummary(artifact);
  const highlights: string[] = [];
  const highlightKeys = new Set<string>();
  for (const candidate of [...(summary ? [summary] : []), ...sentences.filter((s) => s !== action)]) {
    if (highlights.length >= 3) break;
    const clean = cleanOf(candidate).replace(/[.!?]$/, '');
    if (!clean || highlightKeys.has(keyOf(clean))) continue;
    highlightKeys.add(keyOf(clean));
    highlights.push(clean);
  }

  const statusLines: string[] = [];
  const statusKeys = new Set<string>();
  for (const [label, value] of [
    ['Status', status],
    ['Highlights', highlights.join('; ')],
    ['Action', actionText ?? ''],
  ] as const) {
    const clean = cutText(stripLabel(value).trim(), 120);
    if (!clean || statusKeys.has(keyOf(clean))) continue;
    statusKeys.add(keyOf(clean));
    statusLines.push(`${label}: ${clean}`);
  }

  const detailKeys = new Set<string>();
  const details: string[] = [];
  for (const line of [...(summary ? [summary] : []), ...lines.filter((l) => !GREETING.test(l))]) {
    if (details.length >= 12) break;
    const cut = cutText(line, 220);
    if (detailKeys.has(keyOf(cut))) continue;
    detailKeys.add(keyOf(cut));
    details.push(cut);
  }
  if (!details.length) details.push(...lines.slice(0, 12).map((line) => cutText(line, 220)));

  const seen = new Set<string>();
  const merged: string[] = [];
  for (const line of [...statusLines, ...details]) {
    const cleanAlnum = alnumKey(stripLabel(line.replace(/^(?:Status|Highlights|Action): /, '')));
    if (seen.has(keyOf(line)) || (cleanAlnum && seen.has(cleanAlnum))) continue;
    merged.push(line);
    seen.add(keyOf(line));
    if (cleanAlnum) seen.add(cleanAlnum);
    for (const sentence of sentencesOf([line])) seen.add(alnumKey(sentence));
  }

  const body =
    artifact.notification_body?.trim() ||
    fitLines(statusLines, 320, 3) ||
    artifact.summary ||
    artifact.body_text ||
    artifact.title;
  const largeBody = fitLines(merged, 1800, 12);
  const statusValues = statusLines.map((line) => line.replace(/^(?:Status|Highlights|Action): /, ''));
  const statusSentences = new Set(sentencesOf(statusValues).map(alnumKey));
  const shaped: ShapedNotification = { title: artifact.title, body };
  if (largeBody && keyOf(largeBody) !== keyOf(body)) shaped.largeBody = largeBody;
  if (
    summary &&
    keyOf(summary) !== keyOf(body) &&
    !statusSentences.has(alnumKey(summary))
  ) {
    shaped.summary = summary;
  }
  return shaped;
}
