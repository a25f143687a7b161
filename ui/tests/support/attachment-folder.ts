// The backend's attachment store on a real temporary folder: a prepared upload is written to a
// folder of its own, named after the file, and a deleted copy is removed with its folder.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import type { NewMessageAttachment } from '../../src/data/message-attachments';
import type { FakeBridge } from './fake-bridge';

const folders: string[] = [];
export function removeAttachmentFolders(): void {
  for (const folder of folders.splice(0)) rmSync(folder, { recursive: true, force: true });
}

/** Answers the bridge's upload preparing and deleting commands from a new temporary folder. */
export function attachmentFolder(backend: FakeBridge) {
  const root = mkdtempSync(join(tmpdir(), 'attachments-'));
  folders.push(root);
  for (const kind of ['text', 'image'] as const) {
    backend.commands.set(`attachment_prepare_${kind}_file_from_base64`, (args) => {
      const input = args.input as { filename: string; mimeType: string | null; data: string; source: string };
      const id = `att-${input.filename}`;
      const storagePath = join(root, id, input.filename);
      const bytes = Buffer.from(input.data, 'base64');
      mkdirSync(dirname(storagePath), { recursive: true });
      writeFileSync(storagePath, bytes);
      return {
        id,
        kind,
        source: 'upload',
        filename: input.filename,
        mimeType: input.mimeType,
        sizeBytes: bytes.length,
        storagePath,
      } satisfies NewMessageAttachment;
    });
  }
  backend.commands.set('attachment_delete_stored_file', (args) => {
    rmSync(dirname(String(args.storagePath)), { recursive: true, force: true });
    return null;
  });
  return {
    /** The stored files, by path below the folder, in name order. */
    files: () =>
      readdirSync(root, { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => relative(root, join(entry.parentPath, entry.name)))
        .sort(),
    /** A stored path by its path below the folder. */
    nameOf: (storagePath: string) => relative(root, storagePath),
    bytesOf: (name: string) => readFileSync(join(root, `att-${name}`, name)),
  };
}
