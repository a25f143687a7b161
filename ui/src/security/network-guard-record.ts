// The network guard record as the screen holds it: presets, the backend's answer read back,
// equality of two records and the texts that summarise one.
import type { NetworkGuardArgs, NetworkGuardSetting } from './security-policies';

export type GuardAnswer = NetworkGuardArgs['config'];

export const GUARD_PRESETS = [
  {
    id: 'recommended',
    label: 'Recommended',
    description: 'Conservative protection for common trackers and low-value junk domains.',
  },
  {
    id: 'privacy',
    label: 'Privacy',
    description: 'Broader tracker and social blocking with a higher chance of breakage.',
  },
  {
    id: 'strict',
    label: 'Strict',
    description: 'Most aggressive preset. Blocks more ad and promotional networks.',
  },
  {
    id: 'approved_only',
    label: 'Approved Only',
    description: 'Only approved sites for web fetch and search. Some direct commands are checked too.',
  },
] as const;

export const APPROVED_ONLY = 'approved_only';

export type GuardPreset = (typeof GUARD_PRESETS)[number];

/** The preset with this id; an unknown id is described as the first. */
export function guardPreset(id: string): GuardPreset {
  return GUARD_PRESETS.find((preset) => preset.id === id) ?? GUARD_PRESETS[0];
}

function textList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === 'string');
}

/** The record a backend answer stands for. */
export function guardFromAnswer(
  answer: Partial<GuardAnswer> | null | undefined,
): NetworkGuardSetting {
  const bundle = answer?.bundle_metadata;
  const presetId = answer?.preset_id;
  return {
    enabled: answer?.enabled === true,
    presetId: typeof presetId === 'string' && presetId !== '' ? presetId : 'recommended',
    customDenyHosts: textList(answer?.custom_deny_hosts),
    customAllowHosts: textList(answer?.custom_allow_hosts),
    bundleMetadata: bundle
      ? { revision: bundle.revision, updatedAt: bundle.updated_at, source: bundle.source }
      : null,
  };
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((entry, index) => entry === b[index]);
}

/** Equal in every field shown and enforced; an absent record always differs. */
export function sameGuard(a: NetworkGuardSetting | null, b: NetworkGuardSetting | null): boolean {
  if (a === null || b === null) return false;
  const bundleA = a.bundleMetadata;
  const bundleB = b.bundleMetadata;
  const sameBundle =
    bundleA === null || bundleB === null
      ? bundleA === bundleB
      : bundleA.revision === bundleB.revision &&
        bundleA.updatedAt === bundleB.updatedAt &&
        bundleA.source === bundleB.source;
  return (
    a.enabled === b.enabled &&
    a.presetId === b.presetId &&
    sameList(a.customDenyHosts, b.customDenyHosts) &&
    sameList(a.customAllowHosts, b.customAllowHosts) &&
    sameBundle
  );
}

function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago the curated rules were updated, as of `now`. */
export function rulesAge(updatedAt: string, now: Date): string {
  const updated = new Date(updatedAt);
  const elapsed = now.getTime() - updated.getTime();
  if (elapsed < MINUTE) return 'just now';
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
  if (elapsed < 30 * DAY) return `${Math.floor(elapsed / DAY)}d ago`;
  return updated.toLocaleDateString();
}

/** The line beside "Advanced rules". */
export function rulesSummary(guard: NetworkGuardSetting, now: Date): string {
  if (guard.presetId === APPROVED_ONLY) {
    const approved = guard.customAllowHosts.length;
    return approved === 0 ? 'Nothing approved yet' : counted(approved, 'approved host');
  }
  const blocks = guard.customDenyHosts.length;
  const overrides = guard.customAllowHosts.length;
  const rules =
    blocks === 0 && overrides === 0
      ? 'No custom rules'
      : `${counted(blocks, 'block')} · ${counted(overrides, 'override')}`;
  const bundle = guard.bundleMetadata;
  const curated = bundle ? `Updated ${rulesAge(bundle.updatedAt, now)}` : 'Built-in curated rules';
  return `${rules} · ${curated}`;
}
