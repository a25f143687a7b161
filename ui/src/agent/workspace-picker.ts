// The workspace picker's rules: which folders it offers as recent, and how a chat's project folder
// and additional folders change. `WorkspacePicker.tsx` shows them.
import { normalizeDirectoryAccess } from '../data/directory-access';
import { isManagedChatWorkspace } from '../data/managed-chat-workspace';
import { normalizeWorkspacePath } from '../data/settings-values';
import type { DirectoryAccessEntry, DirectoryAccessMode } from '../tools';

export const LAST_WORKSPACE_SETTING = 'last_workspace';
export const RECENT_WORKSPACE_LIMIT = 8;

/**
 * Recent project folders, newest first: the last chosen one, then the chats' folders in list
 * order; one per normalised path, without the folders the backend made for chats and the hidden
 * ones.
 */
export function recentWorkspaces(
  lastWorkspace: string | null,
  chats: readonly { id: string; workspacePath: string | null }[],
  hidden: readonly string[],
  limit = RECENT_WORKSPACE_LIMIT,
): string[] {
  const seen = new Set(hidden.map(normalizeWorkspacePath));
  const candidates = [
    lastWorkspace ?? '',
    ...chats.map((chat) => {
      const path = chat.workspacePath ?? '';
      return isManagedChatWorkspace(path, chat.id) ? '' : path;
    }),
  ];
  const recent: string[] = [];
  for (const candidate of candidates) {
    const path = candidate.trim();
    const key = normalizeWorkspacePath(path);
    if (path === '' || seen.has(key)) continue;
    seen.add(key);
    recent.push(path);
    if (recent.length === limit) break;
  }
  return recent;
}

/** The list with `path` added read-only (a path already listed keeps its entry). */
export function addDirectory(
  entries: readonly DirectoryAccessEntry[],
  path: string,
  workspacePath: string | null,
): DirectoryAccessEntry[] {
  return normalizeDirectoryAccess([...entries, { path, access: 'read_only' }], workspacePath);
}

/** The list with the entry of `path` set to `access`. */
export function setDirectoryAccessMode(
  entries: readonly DirectoryAccessEntry[],
  path: string,
  access: DirectoryAccessMode,
): DirectoryAccessEntry[] {
  const key = normalizeWorkspacePath(path);
  return entries.map((entry) =>
    normalizeWorkspacePath(entry.path) === key ? { ...entry, access } : entry,
  );
}

/** The list without the entry of `path`. */
export function removeDirectory(
  entries: readonly DirectoryAccessEntry[],
  path: string,
): DirectoryAccessEntry[] {
  const key = normalizeWorkspacePath(path);
  return entries.filter((entry) => normalizeWorkspacePath(entry.path) !== key);
}

/** The folder that holds `path`; the path itself for a root. */
export function parentFolder(path: string): string {
  const trimmed = path.trim().replace(/[\\/]+$/, '');
  const cut = trimmed.search(/[\\/][^\\/]*$/);
  return cut > 0 ? trimmed.slice(0, cut) : cut === 0 ? trimmed.slice(0, 1) : path.trim();
}

/** The last name of a folder, for the chat's header; the path itself for a root. */
export function folderName(path: string): string {
  return path.trim().split(/[\\/]+/).filter(Boolean).at(-1) ?? path.trim();
}

/**
 * The name of the chat's project folder for its header; null when it has none of its own, also
 * while its turns work in the folder the backend made for it.
 */
export function projectFolderName(
  chat: Pick<PickerChat, 'conversationId' | 'workspacePath'>,
): string | null {
  const path = chat.workspacePath?.trim() ?? '';
  if (path === '') return null;
  if (chat.conversationId !== null && isManagedChatWorkspace(path, chat.conversationId)) return null;
  return folderName(path);
}

/** A chat has a workspace open once the user chose its project folder; its own managed folder is none. */
export const hasProjectFolder = (conversation: { id: string; workspacePath?: string | null } | undefined): boolean =>
  conversation !== undefined &&
  projectFolderName({ conversationId: conversation.id, workspacePath: conversation.workspacePath ?? null }) !== null;

/** What choosing and changing folders needs from the backend, the settings and the chats. */
export interface WorkspacePickerDeps {
  /** The native folder dialog; null when the user cancelled. */
  pickFolder(title: string, defaultPath: string | null): Promise<string | null>;
  /** Makes the folder the process's current workspace; rejects when it is not a folder. */
  setCurrentWorkspace(path: string): Promise<void>;
  /** Rejects when the path is not a folder. */
  checkFolder(path: string): Promise<void>;
  /** Whether the path is a folder now. */
  folderExists(path: string): Promise<boolean>;
  readLastWorkspace(): Promise<string | null>;
  writeLastWorkspace(path: string): Promise<void>;
  /** Shows a hidden recent folder again. */
  restoreRecent(path: string): Promise<void>;
  /** Gives the open chat its folders, or starts a chat with them when none is open. */
  saveFolders(
    conversationId: string | null,
    workspacePath: string,
    directoryAccess: readonly DirectoryAccessEntry[],
  ): Promise<void>;
  saveDirectoryAccess(
    conversationId: string,
    directoryAccess: readonly DirectoryAccessEntry[],
  ): Promise<void>;
}

export interface PickerChat {
  conversationId: string | null;
  workspacePath: string | null;
  directoryAccess: readonly DirectoryAccessEntry[];
}

/**
 * Makes `path` the chat's project folder: the folder must exist; additional folders now inside
 * it, or holding it, drop out; it becomes the last workspace and is no longer hidden.
 */
export async function applyWorkspace(
  deps: WorkspacePickerDeps,
  chat: PickerChat,
  path: string,
): Promise<void> {
  const folder = path.trim();
  await deps.setCurrentWorkspace(folder);
  await deps.saveFolders(
    chat.conversationId,
    folder,
    normalizeDirectoryAccess(chat.directoryAccess, folder),
  );
  await deps.writeLastWorkspace(folder);
  await deps.restoreRecent(folder);
}

/**
 * Asks for a folder with the native dialog, opened in `start` (by default the chat's folder, else
 * the last one), and makes it the project folder; false on cancel.
 */
export async function chooseWorkspace(
  deps: WorkspacePickerDeps,
  chat: PickerChat,
  start: string | null = chat.workspacePath,
): Promise<boolean> {
  start ??= await deps.readLastWorkspace();
  const picked = await deps.pickFolder('Choose a project folder', start);
  if (picked === null) return false;
  await applyWorkspace(deps, chat, picked);
  return true;
}

/** Asks for a folder and adds it read-only to the open chat's additional folders. */
export async function chooseAdditionalFolder(
  deps: WorkspacePickerDeps,
  chat: PickerChat & { conversationId: string },
): Promise<boolean> {
  const picked = await deps.pickFolder('Add a folder', chat.workspacePath);
  if (picked === null) return false;
  await deps.checkFolder(picked);
  await deps.saveDirectoryAccess(
    chat.conversationId,
    addDirectory(chat.directoryAccess, picked, chat.workspacePath),
  );
  return true;
}

/** Said once over a chat whose project folder is gone from the disk. */
export function missingFolderText(path: string): string {
  return `The project folder ${folderName(path)} no longer exists (${path}). Its files cannot be read or changed until you choose another folder.`;
}
