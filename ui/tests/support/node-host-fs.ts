// The host's file system on a real folder of this machine, through Node's own file functions.
import { mkdir, readFile, readdir, realpath, stat, writeFile } from 'node:fs/promises';
import type { HostFileSystem } from '../../src/remote-computers/host-files/host-file-system';

export function nodeHostFileSystem(home: string): HostFileSystem {
  return {
    homeDir: async () => home,
    async realPath(path) {
      try {
        return await realpath(path);
      } catch (error) {
        const code = (error as NodeJS.ErrnoException).code;
        if (code === 'ENOENT' || code === 'ENOTDIR') return null;
        throw error;
      }
    },
    async stat(path) {
      try {
        const info = await stat(path);
        return { isFile: info.isFile(), isDirectory: info.isDirectory(), size: info.size };
      } catch {
        return null;
      }
    },
    async readDir(path) {
      const entries = await readdir(path, { withFileTypes: true });
      return entries.map((entry) => ({
        name: entry.name,
        isDirectory: entry.isDirectory(),
        isSymlink: entry.isSymbolicLink(),
      }));
    },
    readFile: async (path) => new Uint8Array(await readFile(path)),
    writeNewFile: (path, bytes) => writeFile(path, bytes, { flag: 'wx' }),
    makeDir: async (path) => void (await mkdir(path, { recursive: true })),
  };
}
