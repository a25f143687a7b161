// The host's file requests in the window: the backend's file-system extension and link
// resolver, the grants in the settings, the grant requests shown to the user, and the names of
// linked clients.
import { getSetting, setSetting } from '../../data/settings';
import { invoke } from '../../lib/backend';
import { loadLinkedClients } from '../host-wiring';
import { addFolderGrant, createFolderGrantPrompts, loadFolderGrants } from './folder-grants';
import type { HostFileSystem } from './host-file-system';
import { HostFiles, type HostPlatform } from './host-files';

declare module '../../lib/commands' {
  interface BackendCommands {
    remote_direct_host_real_path: { args: { path: string }; result: string | null };
    'plugin:fs|read_dir': {
      args: { path: string };
      result: { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }[];
    };
    'plugin:fs|read_file': { args: { path: string }; result: number[] };
    'plugin:fs|mkdir': { args: { path: string; options: { recursive: boolean } }; result: void };
  }
}

const backendFileSystem: HostFileSystem = {
  homeDir: () => invoke('get_home_dir'),
  realPath: (path) => invoke('remote_direct_host_real_path', { path }),
  stat: (path) => invoke('plugin:fs|stat', { path }).catch(() => null),
  readDir: (path) => invoke('plugin:fs|read_dir', { path }),
  readFile: async (path) => Uint8Array.from(await invoke('plugin:fs|read_file', { path })),
  writeNewFile: (path, bytes) => invoke('plugin:fs|write_file', { path, data: [...bytes], options: { createNew: true } }),
  makeDir: (path) => invoke('plugin:fs|mkdir', { path, options: { recursive: true } }),
};

function hostPlatform(): HostPlatform {
  const platform = navigator.platform.toLowerCase();
  if (platform.includes('mac')) return 'macos';
  if (platform.includes('win')) return 'windows';
  return platform.includes('linux') ? 'linux' : 'unknown';
}

/** The folder-grant requests waiting for the user; the host shows the first one. */
export const folderGrantPrompts = createFolderGrantPrompts();

const grantSettings = { getSetting, setSetting };

/** The window's host files; `relayName` names a desktop linked through the relay. */
export const createAppHostFiles = (relayName: (deviceId: string) => string | null) => new HostFiles({
  fs: backendFileSystem,
  grants: () => loadFolderGrants(grantSettings),
  addGrant: (grant) => addFolderGrant(grantSettings, grant),
  askForFolder: (input) => folderGrantPrompts.getState().ask(input),
  async clientName(deviceId) {
    const linked = (await loadLinkedClients({ getSetting })).find((client) => client.id === deviceId);
    return linked?.name ?? relayName(deviceId) ?? 'Remote computer';
  },
  platform: hostPlatform,
  now: () => new Date(),
});
