// The names the agents screen shows.
import { botDisplayName } from '../data/agent-display-name';
import { folderName } from '../lib/paths';
import { isManagedBotWorkspace } from './bot-rows';
import type { BotRecord } from './bot-types';

export { botDisplayName, folderName };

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

/** The name of the agent whose own folder the app made at `path`; null for any other folder. */
export function agentFolderName(
  path: string,
  bots: readonly BotRecord[],
  names: Record<string, string>,
): string | null {
  const bot = bots.find((candidate) => isManagedBotWorkspace(path, candidate.id));
  return bot ? botDisplayName(bot, names) : null;
}
