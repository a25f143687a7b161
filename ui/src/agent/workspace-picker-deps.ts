// The workspace picker over the native folder dialog, the backend's workspace commands, the
// settings and the stored chats.
import { updateConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { getSetting, setSetting } from '../data/settings';
import { useSettingsStore } from '../data/settings-store';
import { invoke } from '../lib/backend';
import { pickFolder } from '../lib/folder-dialog';
import { LAST_WORKSPACE_SETTING, type WorkspacePickerDeps } from './workspace-picker';

async function folderExists(path: string): Promise<boolean> {
  return (await invoke('workspace_path_status', { path })).isDirectory;
}

export const appWorkspacePickerDeps: WorkspacePickerDeps = {
  pickFolder,
  setCurrentWorkspace: (path) => invoke('set_workspace', { path }),
  async checkFolder(path) {
    if (!(await folderExists(path))) throw new Error(`Folder not found: ${path}`);
  },
  folderExists,
  async readLastWorkspace() {
    const stored = await getSetting(LAST_WORKSPACE_SETTING);
    return typeof stored === 'string' && stored.trim() !== '' ? stored : null;
  },
  writeLastWorkspace: (path) => setSetting(LAST_WORKSPACE_SETTING, path),
  async restoreRecent(path) {
    const settings = useSettingsStore.getState();
    if (settings.recentWorkspaceHiddenPaths.length > 0) await settings.restoreRecentWorkspacePath(path);
  },
  async saveFolders(conversationId, workspacePath, directoryAccess) {
    const chats = useConversationsStore.getState();
    if (conversationId === null) {
      await chats.startConversation({ workspacePath, directoryAccess });
      return;
    }
    await updateConversation(conversationId, { workspacePath, directoryAccess });
    await chats.loadConversations();
  },
  async saveDirectoryAccess(conversationId, directoryAccess) {
    await updateConversation(conversationId, { directoryAccess });
    await useConversationsStore.getState().loadConversations();
  },
};
