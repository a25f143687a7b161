// A host computer on a real temporary folder: a home with a shared project, a private folder
// beside it and a link from one to the other, and a desktop linked to it over a secure session.
import { mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { handleRemoteRequest, type RemoteRequestDeps } from '../../src/remote/request-handler';
import {
  addFolderGrant,
  createFolderGrantPrompts,
  loadFolderGrants,
} from '../../src/remote-computers/host-files/folder-grants';
import type { HostFileSystem } from '../../src/remote-computers/host-files/host-file-system';
import { HostFiles } from '../../src/remote-computers/host-files/host-files';
import type { LinkedClient } from '../../src/remote-computers/direct-host';
import { linkToHost } from './linked-desktop';
import { nodeHostFileSystem } from './node-host-fs';

const folders: string[] = [];
export function removeHostFolders(): void {
  for (const folder of folders.splice(0)) rmSync(folder, { recursive: true, force: true });
}

/**
 * A home with a shared project, a private folder beside it, and a client linked to the host;
 * `fileSystem` may wrap the host's real file system.
 */
export async function hostOnDisk(
  kind: LinkedClient['clientKind'] = 'desktop',
  fileSystem: (real: HostFileSystem) => HostFileSystem = (real) => real,
) {
  const top = realpathSync(mkdtempSync(join(tmpdir(), 'host-files-')));
  folders.push(top);
  const home = join(top, 'home');
  const project = join(home, 'project');
  mkdirSync(join(project, 'src'), { recursive: true });
  mkdirSync(join(project, 'docs'));
  mkdirSync(join(home, 'private'));
  writeFileSync(join(project, 'notes.txt'), 'notes');
  writeFileSync(join(project, 'a.md'), 'a');
  writeFileSync(join(project, '.env'), 'SECRET=1');
  writeFileSync(join(home, 'private', 'key.txt'), 'secret');
  symlinkSync(join(home, 'private'), join(project, 'escape'));
  const settings = new Map<string, unknown>();
  const grantSettings = {
    getSetting: async (key: string) => structuredClone(settings.get(key) ?? null),
    setSetting: async (key: string, value: unknown) => void settings.set(key, structuredClone(value)),
  };
  const prompts = createFolderGrantPrompts();
  const files = new HostFiles({
    fs: fileSystem(nodeHostFileSystem(home)),
    grants: () => loadFolderGrants(grantSettings),
    addGrant: (grant) => addFolderGrant(grantSettings, grant),
    askForFolder: (input) => prompts.getState().ask(input),
    clientName: async () => 'Laptop',
    platform: () => 'linux',
    now: () => new Date('2026-03-04T23:30:00Z'),
  });
  const link = await linkToHost(
    (envelope, client, reply) =>
      handleRemoteRequest({ hostFiles: files, reply } as unknown as RemoteRequestDeps, envelope, client),
    kind,
    (deviceId) => files.forget(deviceId),
  );
  await addFolderGrant(grantSettings, { clientDeviceId: link.client.id, path: project, createdAt: 1 });
  const ask = async (type: string, payload: unknown, answer: string) =>
    (await link.channel.request(type, payload, [answer])).payload as Record<string, unknown>;
  return { top, home, project, settings, prompts, files, link, ask };
}

