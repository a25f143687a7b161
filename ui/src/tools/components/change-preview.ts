// What a `write_file` or `edit_file` call will change, as lines marked added, removed or kept.
import { TOOL } from '../tool-table';

export type ChangeLineKind = 'added' | 'removed' | 'kept';

export interface ChangeLine {
  kind: ChangeLineKind;
  text: string;
}

export interface ChangePreview {
  /** One list per replacement; a written file is one list of added lines. */
  hunks: ChangeLine[][];
  /** Lines left out after the shown ones. */
  hiddenLines: number;
}

/** Lines shown of a change in all; a long write is cut here. */
export const SHOWN_CHANGE_LINES = 200;
/** Unchanged lines kept around a replacement's changed lines. */
const CONTEXT_LINES = 3;
/** Above this many line pairs a replacement shows as all removed, then all added. */
const MATCHED_PAIRS = 250_000;

interface Replacement {
  oldText: string;
  newText: string;
}

const isText = (value: unknown): value is string => typeof value === 'string';

/** The replacements an edit call makes, the way the backend picks them. */
function replacementsOf(input: Record<string, unknown>): Replacement[] {
  const { edits } = input;
  if (Array.isArray(edits) && edits.length > 0) {
    return edits.flatMap((edit: unknown) => {
      if (typeof edit !== 'object' || edit === null) return [];
      const { old_text: oldText, new_text: newText } = edit as Record<string, unknown>;
      return isText(oldText) && isText(newText) ? [{ oldText, newText }] : [];
    });
  }
  const { old_text: oldText, new_text: newText } = input;
  return isText(oldText) && isText(newText) ? [{ oldText, newText }] : [];
}

function linesOf(text: string): string[] {
  if (text === '') return [];
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

/** The changed middle of two line lists as removed and added lines, matched by longest run. */
function middleDiff(before: string[], after: string[]): ChangeLine[] {
  if (before.length * after.length > MATCHED_PAIRS) {
    return [
      ...before.map((text) => ({ kind: 'removed' as const, text })),
      ...after.map((text) => ({ kind: 'added' as const, text })),
    ];
  }
  // common[i][j]: the longest common subsequence of before[i..] and after[j..].
  const common = Array.from({ length: before.length + 1 }, () =>
    new Array<number>(after.length + 1).fill(0),
  );
  for (let i = before.length - 1; i >= 0; i--) {
    for (let j = after.length - 1; j >= 0; j--) {
      common[i]![j] =
        before[i] === after[j]
          ? common[i + 1]![j + 1]! + 1
          : Math.max(common[i + 1]![j]!, common[i]![j + 1]!);
    }
  }
  const lines: ChangeLine[] = [];
  let i = 0;
  let j = 0;
  while (i < before.length || j < after.length) {
    if (i < before.length && j < after.length && before[i] === after[j]) {
      lines.push({ kind: 'kept', text: before[i]! });
      i++;
      j++;
    } else if (
      j >= after.length ||
      (i < before.length && common[i + 1]![j]! >= common[i]![j + 1]!)
    ) {
      lines.push({ kind: 'removed', text: before[i]! });
      i++;
    } else {
      lines.push({ kind: 'added', text: after[j]! });
      j++;
    }
  }
  return lines;
}

/** One replacement as a line diff with a few unchanged lines around the change. */
export function replacementDiff(oldText: string, newText: string): ChangeLine[] {
  const before = linesOf(oldText);
  const after = linesOf(newText);
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (
    end < before.length - start &&
    end < after.length - start &&
    before[before.length - 1 - end] === after[after.length - 1 - end]
  ) {
    end++;
  }
  const kept = (text: string): ChangeLine => ({ kind: 'kept', text });
  return [
    ...before.slice(Math.max(0, start - CONTEXT_LINES), start).map(kept),
    ...middleDiff(before.slice(start, before.length - end), after.slice(start, after.length - end)),
    ...before.slice(before.length - end, before.length - end + CONTEXT_LINES).map(kept),
  ];
}

/**
 * The change a write or edit call will make; null for other calls, unreadable input and a change
 * without lines.
 */
export function changePreviewOf(call: {
  name: string;
  input: Record<string, unknown>;
}): ChangePreview | null {
  let hunks: ChangeLine[][];
  if (call.name === TOOL.write_file && isText(call.input.content)) {
    hunks = [linesOf(call.input.content).map((text) => ({ kind: 'added', text }))];
  } else if (call.name === TOOL.edit_file) {
    const replacements = replacementsOf(call.input);
    if (replacements.length === 0) return null;
    hunks = replacements.map(({ oldText, newText }) => replacementDiff(oldText, newText));
  } else return null;

  let room = SHOWN_CHANGE_LINES;
  let hiddenLines = 0;
  const shown = hunks.map((hunk) => {
    const kept = hunk.slice(0, room);
    hiddenLines += hunk.length - kept.length;
    room -= kept.length;
    return kept;
  });
  const filled = shown.filter((hunk) => hunk.length > 0);
  return filled.length > 0 ? { hunks: filled, hiddenLines } : null;
}
