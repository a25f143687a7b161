// What the approval card of a call that sets up something to run later shows: a main line, then
// labelled parts, each cut to a length a card can show, with hidden characters written out.
import { showHidden } from '../../lib/shell-quote';

/** A card of its own, and the rule key a saved choice of it is kept under. */
export interface CallCard {
  ruleKey: string;
  title: string;
  description: string;
  detail: string | null;
}

export type DetailPart = [label: string, value: string | null];

const LINE_LIMIT = 300;
const PART_LIMIT = 200;

function cut(value: string, limit: number): string {
  const shown = showHidden(value);
  return shown.length > limit ? `${shown.slice(0, limit - 1)}…` : shown;
}

/** The line, then the labelled parts that have a value, joined by " · "; null when none is left. */
export function cardDetail(line: string | null, parts: DetailPart[]): string | null {
  const shown = [
    ...(line === null ? [] : [cut(line, LINE_LIMIT)]),
    ...parts.flatMap(([label, value]) => (value ? [`${label}: ${cut(value, PART_LIMIT)}`] : [])),
  ];
  return shown.length > 0 ? shown.join(' · ') : null;
}
