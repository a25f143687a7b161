// Project instruction files of the workspace, merged with the saved custom instructions.
import { joinPath, normalizePath, pathKey } from '../../lib/paths';
import type { DirectoryAccessEntry } from '../../tools';

export const PROJECT_INSTRUCTIONS_FILE = 'AGENTS.md';
export const PROJECT_INSTRUCTIONS_HEADING = '### Project Instructions (';

/** Reads a text file; null when it cannot be read. */
export type ReadTextFile = (path: string) => Promise<string | null>;

export interface ProjectInstructionFile {
  path: string;
  label: 'workspace folder' | 'additional read-only folder' | 'additional folder';
  content: string;
}

/** `AGENTS.md` of the workspace and of each additional folder, each folder once. */
export async function loadProjectInstructionFiles(
  workspacePath: string | null | undefined,
  directories: readonly DirectoryAccessEntry[],
  readTextFile: ReadTextFile,
): Promise<ProjectInstructionFile[]> {
  const folders: { path: string; label: ProjectInstructionFile['label'] }[] = [];
  if (workspacePath) folders.push({ path: workspacePath, label: 'workspace folder' });
  for (const directory of directories) {
    const label =
      directory.access === 'read_only' ? 'additional read-only folder' : 'additional folder';
    folders.push({ path: directory.path, label });
  }
  const seen = new Set<string>();
  const files: ProjectInstructionFile[] = [];
  for (const folder of folders) {
    const key = pathKey(normalizePath(folder.path));
    if (seen.has(key)) continue;
    seen.add(key);
    const path = joinPath(normalizePath(folder.path), PROJECT_INSTRUCTIONS_FILE);
    const content = (await readTextFile(path).catch(() => null))?.trim() ?? '';
    if (content !== '') files.push({ path, label: folder.label, content });
  }
  return files;
}

export function projectInstructionsText(files: readonly ProjectInstructionFile[]): string {
  return files
    .map(
      (file) =>
        `${PROJECT_INSTRUCTIONS_HEADING}${PROJECT_INSTRUCTIONS_FILE})\nLoaded from ${file.path}.\n${file.content}`,
    )
    .join('\n\n');
}

export interface MergedInstructions {
  customInstructions: string | null;
  projectInstructions: string;
  projectSourceCount: number;
}

/** Project instructions first, then the saved instructions marked as the more specific ones. */
export function mergeInstructions(
  files: readonly ProjectInstructionFile[],
  savedInstructions: string | null | undefined,
): MergedInstructions {
  const project = projectInstructionsText(files);
  const saved = savedInstructions?.trim() ?? '';
  const parts: string[] = [];
  if (project !== '') parts.push(project);
  if (saved !== '') {
    parts.push(
      project === ''
        ? saved
        : `### Agent Instructions\nThese saved agent instructions are more specific than ${PROJECT_INSTRUCTIONS_FILE} if they conflict.\n${saved}`,
    );
  }
  return {
    customInstructions: parts.length > 0 ? parts.join('\n\n') : null,
    projectInstructions: project,
    projectSourceCount: files.length,
  };
}

/** Reads the files and merges them with the saved instructions. */
export async function loadInstructions(
  workspacePath: string | null | undefined,
  directories: readonly DirectoryAccessEntry[],
  savedInstructions: string | null | undefined,
  readTextFile: ReadTextFile,
): Promise<MergedInstructions> {
  const files = await loadProjectInstructionFiles(workspacePath, directories, readTextFile);
  return mergeInstructions(files, savedInstructions);
}
