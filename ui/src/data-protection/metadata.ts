// What a protected user message stores about its redaction, with positions in UTF-16.
import type { DataProtectionRedactionResult, DataProtectionSpan } from './commands';
import { formatDataProtectionBadgeLabel, formatDataProtectionReplacement } from './labels';

export type DataProtectionDisplayPart =
  | { type: 'text'; text: string }
  | { type: 'redaction'; label: string; displayLabel: string; originalValue?: string };

export interface DataProtectionRedaction {
  start: number;
  end: number;
  label: string;
  displayLabel: string;
  replacement: string;
}

export interface DataProtectionMessageMetadata {
  applied: true;
  changed: boolean;
  spanCount: number;
  categories: string[];
  model: string;
  variant: string;
  redactedContent: string;
  displayParts: DataProtectionDisplayPart[];
  redactions: DataProtectionRedaction[];
  originalsPersisted: boolean;
}

/** A redaction result whose span positions count UTF-16 code units of its source text. */
export type PageRedactionResult = DataProtectionRedactionResult;

/**
 * The spans that can be shown: non-empty, in order, inside the text, without blanks at their
 * edges and not overlapping (a span starts no earlier than the previous one ends; one left empty
 * is dropped).
 */
export function displayableSpans(text: string, spans: readonly DataProtectionSpan[]): DataProtectionSpan[] {
  const sorted = spans
    .filter((span) => span.end > span.start)
    .sort((a, b) => a.start - b.start || a.end - b.end);
  const shown: DataProtectionSpan[] = [];
  let previousEnd = 0;
  for (const span of sorted) {
    let start = Math.max(span.start, previousEnd, 0);
    let end = Math.min(span.end, text.length);
    // A token's leading blank belongs to the text around the badge.
    while (start < end && /\s/.test(text[start]!)) start += 1;
    while (end > start && /\s/.test(text[end - 1]!)) end -= 1;
    if (end <= start) continue;
    shown.push({ ...span, start, end });
    previousEnd = end;
  }
  return shown;
}

export function displayPartsOf(
  text: string,
  spans: readonly DataProtectionSpan[],
  keepOriginals: boolean,
): { displayParts: DataProtectionDisplayPart[]; redactions: DataProtectionRedaction[] } {
  const displayParts: DataProtectionDisplayPart[] = [];
  const redactions: DataProtectionRedaction[] = [];
  let cursor = 0;
  for (const span of displayableSpans(text, spans)) {
    if (span.start > cursor) displayParts.push({ type: 'text', text: text.slice(cursor, span.start) });
    const displayLabel = formatDataProtectionBadgeLabel(span.label);
    displayParts.push({
      type: 'redaction',
      label: span.label,
      displayLabel,
      ...(keepOriginals ? { originalValue: text.slice(span.start, span.end) } : {}),
    });
    redactions.push({
      start: span.start,
      end: span.end,
      label: span.label,
      displayLabel,
      replacement: formatDataProtectionReplacement(span.label),
    });
    cursor = span.end;
  }
  if (cursor < text.length) displayParts.push({ type: 'text', text: text.slice(cursor) });
  return { displayParts, redactions };
}

/**
 * The spans of two redactions of the same personal data (the model text and the stored text):
 * per label and spanned text, the larger of the two counts.
 */
export function mergeResultSpans(
  first: { text: string; spans: readonly DataProtectionSpan[] },
  second: { text: string; spans: readonly DataProtectionSpan[] },
): DataProtectionSpan[] {
  let unnamed = 0;
  const keyed = ({ text, spans }: typeof first) => {
    const groups = new Map<string, DataProtectionSpan[]>();
    for (const span of spans) {
      const spanned = text.slice(span.start, span.end).trim();
      const key = spanned === '' ? `\u0001${unnamed++}` : `${span.label}\u0000${spanned}`;
      groups.set(key, [...(groups.get(key) ?? []), span]);
    }
    return groups;
  };
  const merged = keyed(first);
  for (const [key, spans] of keyed(second)) {
    if (spans.length > (merged.get(key)?.length ?? 0)) merged.set(key, spans);
  }
  return [...merged.values()].flat();
}

/** The message metadata of one redacted text. */
export function buildDataProtectionMessageMetadata(
  result: PageRedactionResult,
  sourceText: string,
  keepOriginals: boolean,
): DataProtectionMessageMetadata {
  return {
    applied: true,
    changed: result.changed,
    spanCount: result.spans.length,
    categories: [...new Set(result.spans.map((span) => span.label))].sort(),
    model: result.model.id,
    variant: result.model.variant,
    redactedContent: result.redacted_text,
    ...displayPartsOf(sourceText, result.spans, keepOriginals),
    originalsPersisted: keepOriginals,
  };
}
