// SOUL.md, IDENTITY.md and USER.md of the workspace root, given to the model when enabled.
import { joinPath } from '../../tools/paths';
import type { WorkspaceProfileFile } from './inputs';
import type { ReadTextFile } from './instructions';

export const WORKSPACE_PROFILE_FILE_NAMES = ['SOUL.md', 'IDENTITY.md', 'USER.md'] as const;
export const WORKSPACE_PROFILE_SETTING = 'workspace_profile_files_enabled';
const PROFILE_FILE_LIMIT = 24_000;

export interface WorkspaceProfile {
  /** Files whose content goes into the prompt. */
  files: WorkspaceProfileFile[];
  /** Names of the profile files that exist, loaded or not. */
  present: string[];
}

/** Loads the profile files when enabled; otherwise only finds out which exist. */
export async function loadWorkspaceProfile(
  workspacePath: string | null | undefined,
  enabled: boolean,
  readers: { readTextFile: ReadTextFile; fileExists: (path: string) => Promise<boolean> },
): Promise<WorkspaceProfile> {
  const profile: WorkspaceProfile = { files: [], present: [] };
  if (!workspacePath) return profile;
  // The files are asked for all at once, and taken in their order.
  const found = await Promise.all(
    WORKSPACE_PROFILE_FILE_NAMES.map(async (name) => {
      const path = joinPath(workspacePath, name);
      if (!enabled) {
        return { name, text: null, present: await readers.fileExists(path).catch(() => false) };
      }
      const text = await readers.readTextFile(path).catch(() => null);
      return { name, text, present: text !== null };
    }),
  );
  for (const { name, text, present } of found) {
    if (present) profile.present.push(name);
    if (text === null) continue;
    const trimmed = text.trim();
    const truncated = trimmed.length > PROFILE_FILE_LIMIT;
    const content = truncated ? trimmed.slice(0, PROFILE_FILE_LIMIT).trimEnd() : trimmed;
    if (content !== '') profile.files.push({ name, content, truncated });
  }
  return profile;
}
