// The names the agents screen shows.
import type { BotRecord } from './bot-types';

/** The last component of a folder path; '' when there is none. */
export function folderName(path: string | null | undefined): string {
  const components = (path ?? '').trim().split(/[\\/]+/).filter(Boolean);
  return components[components.length - 1] ?? '';
}

/** The saved name, else the workspace folder's name, else `fallback`. */
export function botDisplayName(
  record: Pick<BotRecord, 'id' | 'workspace_path'>,
  names: Record<string, string>,
  fallback = 'Untitled',
): string {
  return names[record.id]?.trim() || folderName(record.workspace_path) || fallback;
}

const foldAccents = (text: string) =>
  text.normalize('NFD').replace(/\p{Mn}/gu, '').toLocaleLowerCase();

/**
 * Every agent sorted by display name (without case or accents), keeping those whose name, model,
 * provider id or workspace path contains the search text without case.
 */
export function listedBots(
  bots: readonly BotRecord[],
  names: Record<string, string>,
  search: string,
): BotRecord[] {
  const needle = search.trim().toLowerCase();
  const matches = (bot: BotRecord) =>
    [botDisplayName(bot, names), bot.model, bot.provider_id, bot.workspace_path].some((field) =>
      (field ?? '').toLowerCase().includes(needle),
    );
  return bots
    .filter((bot) => needle === '' || matches(bot))
    .sort((a, b) =>
      foldAccents(botDisplayName(a, names)).localeCompare(foldAccents(botDisplayName(b, names))),
    );
}
