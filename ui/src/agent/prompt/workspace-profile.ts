// SOUL.md, IDENTITY.md and USER.md of the workspace root, given to the model when enabled.
import { joinPath } from '../../lib/paths';
import type { WorkspaceProfileFile } from './inputs';
import type { ReadTextFile } from './instructions';
import { firstCodePoints } from '../../lib/code-points';

export const WORKSPACE_PROFILE_FILE_NAMES = ['SOUL.md', 'IDENTITY.md', 'USER.md'] as const;
export const WORKSPACE_PROFILE_SETTING = 'workspace_profile_files_enabled';
const PROFILE_FILE_LIMIT = 24_000;

export interface WorkspaceProfile {
  /** Files whose content goes into the prompt. */
  files: WorkspaceProfileFile[];
  /** Names of the profile files that exist, loaded or not. */
  present: string[];
}

/**
 * Loads the profile files when enabled; otherwise only finds out which exist. While `enabled` is
 * still being read, which files exist is asked at once beside it: the files are off unless
 * switched on, and three small checks wasted when they are on cost less than a round trip.
 */
export async function loadWorkspaceProfile(
  workspacePath: string | null | undefined,
  enabled: boolean | Promise<boolean>,
  readers: { readTextFile: ReadTextFile; fileExists: (path: string) => Promise<boolean> },
): Promise<WorkspaceProfile> {
  const profile: WorkspaceProfile = { files: [], present: [] };
  if (!workspacePath) return profile;
  const paths = WORKSPACE_PROFILE_FILE_NAMES.map((name) => joinPath(workspacePath, name));
  const presence =
    enabled === true
      ? null
      : paths.map((path) => readers.fileExists(path).catch(() => false));
  if (!(await enabled)) {
    const present = await Promise.all(presence ?? []);
    profile.present = WORKSPACE_PROFILE_FILE_NAMES.filter((_, index) => present[index]);
    return profile;
  }
  // The files are asked for all at once, and taken in their order.
  const texts = await Promise.all(
    paths.map((path) => readers.readTextFile(path).catch(() => null)),
  );
  WORKSPACE_PROFILE_FILE_NAMES.forEach((name, index) => {
    const text = texts[index] ?? null;
    if (text === null) return;
    profile.present.push(name);
    const trimmed = text.trim();
    const kept = firstCodePoints(trimmed, PROFILE_FILE_LIMIT);
    const truncated = kept !== trimmed;
    const content = truncated ? kept.trimEnd() : trimmed;
    if (content !== '') profile.files.push({ name, content, truncated });
  });
  return profile;
}
