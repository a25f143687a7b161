// Running counts of what Data Protection checked and redacted, and their summary.
import type { DataProtectionRedactionResult } from './commands';
import { formatDataProtectionCategoryLabel } from './labels';

export type DataProtectionRunKind = 'prompt' | 'tool_output';

export interface DataProtectionStats {
  version: 1;
  promptsChecked: number;
  promptsProtected: number;
  cleanPrompts: number;
  toolOutputsChecked: number;
  toolOutputsProtected: number;
  cleanToolOutputs: number;
  privateItemsRedacted: number;
  categories: Record<string, number>;
  lastRunAt: string | null;
  lastProtectedAt: string | null;
}

export interface DataProtectionStatsSummary {
  protectionRate: number;
  topCategory: string | null;
  topCategoryLabel: string | null;
  topCategoryCount: number;
}

const COUNTS = [
  'promptsChecked',
  'promptsProtected',
  'cleanPrompts',
  'toolOutputsChecked',
  'toolOutputsProtected',
  'cleanToolOutputs',
  'privateItemsRedacted',
] as const;

const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;

const stamp = (value: unknown): string | null =>
  typeof value === 'string' && !Number.isNaN(Date.parse(value)) ? value : null;

/** Stored statistics made sound: bad counts are 0, bad stamps null, empty categories dropped. */
export function normalizeDataProtectionStats(stored: unknown): DataProtectionStats {
  const record = (stored && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const categories: Record<string, number> = {};
  const storedCategories = record.categories;
  if (storedCategories && typeof storedCategories === 'object') {
    for (const [label, value] of Object.entries(storedCategories)) {
      if (label.trim() !== '' && count(value) > 0) categories[label] = count(value);
    }
  }
  const stats = { version: 1, categories } as DataProtectionStats;
  for (const key of COUNTS) stats[key] = count(record[key]);
  stats.lastRunAt = stamp(record.lastRunAt);
  stats.lastProtectedAt = stamp(record.lastProtectedAt);
  return stats;
}

/** The statistics after one run of the kind. */
export function addDataProtectionRun(
  stats: DataProtectionStats,
  result: Pick<DataProtectionRedactionResult, 'changed' | 'spans'>,
  at: Date,
  kind: DataProtectionRunKind,
): DataProtectionStats {
  const next = { ...stats, categories: { ...stats.categories } };
  const time = at.toISOString();
  if (kind === 'prompt') {
    next.promptsChecked += 1;
    if (result.changed) next.promptsProtected += 1;
    else next.cleanPrompts += 1;
  } else {
    next.toolOutputsChecked += 1;
    if (result.changed) next.toolOutputsProtected += 1;
    else next.cleanToolOutputs += 1;
  }
  next.privateItemsRedacted += result.spans.length;
  for (const span of result.spans) next.categories[span.label] = (next.categories[span.label] ?? 0) + 1;
  next.lastRunAt = time;
  if (result.changed) next.lastProtectedAt = time;
  return next;
}

export function summarizeDataProtectionStats(stats: DataProtectionStats): DataProtectionStatsSummary {
  const checked = stats.promptsChecked + stats.toolOutputsChecked;
  const protectedCount = stats.promptsProtected + stats.toolOutputsProtected;
  const [top] = Object.entries(stats.categories).sort(
    ([nameA, countA], [nameB, countB]) => countB - countA || (nameA < nameB ? -1 : nameA > nameB ? 1 : 0),
  );
  return {
    protectionRate: checked === 0 ? 0 : Math.round((100 * protectedCount) / checked),
    topCategory: top?.[0] ?? null,
    topCategoryLabel: top ? formatDataProtectionCategoryLabel(top[0]) : null,
    topCategoryCount: top?.[1] ?? 0,
  };
}
