// The user's files for extensions, through the shell's file-system and dialog extensions; the
// shell holds every path to its own scope as well.
import { invoke, invokeUnlisted } from '../../../lib/backend';
import type { FileAccess, FileInfo } from './resources';

type Entry = { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean };

declare module '../../../lib/commands' {
  interface BackendCommands {
    'plugin:fs|lstat': { args: { path: string }; result: { isFile: boolean; isDirectory: boolean; isSymlink: boolean; size: number; mtime: number | null } };
    'plugin:fs|read_dir': { args: { path: string }; result: Entry[] };
    'plugin:fs|mkdir': { args: { path: string; options: { recursive: boolean } }; result: void };
    'plugin:fs|remove': { args: { path: string; options: { recursive: boolean } }; result: void };
    'plugin:fs|open': { args: { path: string; options: { read: boolean } }; result: number };
    'plugin:fs|read': { args: { rid: number; len: number }; result: number[] };
    'plugin:resources|close': { args: { rid: number }; result: void };
  }
}

const READ_CHUNK = 262_144;

async function lstat(path: string): Promise<FileInfo | null> {
  try {
    const info = await invoke('plugin:fs|lstat', { path });
    return {
      isFile: info.isFile,
      isDirectory: info.isDirectory,
      isSymlink: info.isSymlink,
      size: info.size,
      modifiedAt: typeof info.mtime === 'number' ? new Date(info.mtime).toISOString() : null,
    };
  } catch {
    return null;
  }
}

async function read(path: string, maxBytes: number): Promise<Uint8Array> {
  const rid = await invoke('plugin:fs|open', { path, options: { read: true } });
  const chunks: number[][] = [];
  let total = 0;
  try {
    while (total < maxBytes) {
      const chunk = await invoke('plugin:fs|read', { rid, len: Math.min(READ_CHUNK, maxBytes - total) });
      if (chunk.length === 0) break;
      chunks.push(chunk);
      total += chunk.length;
    }
  } finally {
    await invoke('plugin:resources|close', { rid }).catch(() => undefined);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

const picked = (answer: string | string[] | null) => (answer === null ? null : Array.isArray(answer) ? answer : [answer]);

export const windowFiles: FileAccess = {
  open: async (options) => picked(await invoke('plugin:dialog|open', { options })),
  save: (options) => invoke('plugin:dialog|save', { options }),
  lstat,
  read,
  readDir: (path) => invoke('plugin:fs|read_dir', { path }),
  writeText: (path, data) => invoke('plugin:fs|write_text_file', { path, data }),
  makeFolders: (path) => invoke('plugin:fs|mkdir', { path, options: { recursive: true } }),
  remove: (path, recursive) => invoke('plugin:fs|remove', { path, options: { recursive } }),
  parsePdf: async (args) => (await invokeUnlisted('tool_pdf_parse', args)) as Awaited<ReturnType<FileAccess['parsePdf']>>,
};
