// The redaction record of a stored user message, read for the transcript.
import type { DataProtectionDisplayPart } from './metadata';

export interface ShownRedactions {
  parts: DataProtectionDisplayPart[];
  spanCount: number;
  /** Some badge carries its original, so the user may reveal it. */
  revealable: boolean;
}

const isText = (value: unknown): value is string => typeof value === 'string';

function readPart(value: unknown): DataProtectionDisplayPart | null {
  if (!value || typeof value !== 'object') return null;
  const part = value as Record<string, unknown>;
  if (part.type === 'text' && isText(part.text)) return { type: 'text', text: part.text };
  if (part.type !== 'redaction' || !isText(part.label) || !isText(part.displayLabel)) return null;
  return {
    type: 'redaction',
    label: part.label,
    displayLabel: part.displayLabel,
    ...(isText(part.originalValue) ? { originalValue: part.originalValue } : {}),
  };
}

/** The badges of a message whose text Data Protection changed; null for any other message. */
export function shownRedactions(metadata: unknown): ShownRedactions | null {
  if (!metadata || typeof metadata !== 'object') return null;
  const record = metadata as Record<string, unknown>;
  if (record.applied !== true || record.changed !== true || !Array.isArray(record.displayParts))
    return null;
  const parts = record.displayParts.map(readPart);
  if (parts.some((part) => part === null)) return null;
  const shown = parts as DataProtectionDisplayPart[];
  const redactions = shown.filter((part) => part.type === 'redaction');
  if (redactions.length === 0) return null;
  return {
    parts: shown,
    spanCount: typeof record.spanCount === 'number' ? record.spanCount : redactions.length,
    revealable:
      record.originalsPersisted === true && redactions.some((part) => part.originalValue !== undefined),
  };
}
