// What a stored message says about its Data Protection check, in the short form another device
// shows beside the message.
export interface DataProtectionSummary {
  state: 'protected' | 'checked';
  spanCount: number;
  categories: string[];
}

const MAX_CATEGORIES = 64;

/** The summary of a stored message's metadata JSON; null unless its check was applied and is whole. */
export function readMessageDataProtection(metadataJson: string | null | undefined): DataProtectionSummary | null {
  let metadata: unknown;
  try {
    metadata = JSON.parse(metadataJson ?? '');
  } catch {
    return null;
  }
  const record = (metadata as { dataProtection?: unknown } | null)?.dataProtection;
  if (typeof record !== 'object' || record === null) return null;
  const { applied, changed, spanCount, categories } = record as Record<string, unknown>;
  if (applied !== true || typeof changed !== 'boolean') return null;
  if (typeof spanCount !== 'number' || !Number.isFinite(spanCount) || !Array.isArray(categories)) return null;
  return {
    state: changed ? 'protected' : 'checked',
    spanCount: Math.max(0, spanCount),
    categories: categories
      .filter((category): category is string => typeof category === 'string')
      .slice(0, MAX_CATEGORIES),
  };
}
