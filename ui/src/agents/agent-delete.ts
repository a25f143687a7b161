// What deleting an agent leaves behind, said in its confirmation: the agent and its queue go,
// its workspace folder stays on disk.
import type { BotRecord } from './bot-types';

export function keptWorkspaceText(record: BotRecord): string | null {
  const path = record.workspace_path?.trim();
  if (!path) return null;
  return record.workspace_mode === 'custom'
    ? `Its work folder stays as it is: ${path}`
    : `Its private workspace folder stays on this device: ${path}. Remove it yourself once you no longer need the files in it.`;
}
