// The legacy migration list: versions 1 to 68 without 27 and 51, in ascending order.
import { EARLY_MIGRATIONS } from './entries-early';
import { LATE_MIGRATIONS } from './entries-late';
import { MIDDLE_MIGRATIONS } from './entries-middle';
import type { LegacyMigration } from './entry';

export type { LegacyMigration } from './entry';

export const LEGACY_MIGRATIONS: readonly LegacyMigration[] = [
  ...EARLY_MIGRATIONS,
  ...MIDDLE_MIGRATIONS,
  ...LATE_MIGRATIONS,
];

