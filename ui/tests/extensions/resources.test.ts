import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import * as fs from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { grantsKey, normalizePath } from '../../src/extensions/runtime/services/resource-grants';
import type { FileAccess } from '../../src/extensions/runtime/services/resources';
import { MemoryContext, apiRefusal, recordWith } from './runtime-support';

/** The file service over this machine's files; the dialogs answer what the test puts in `chosen`. */
function nodeFiles(dialog: { chosen: string[] | null; saveAs?: string | null }, pdf: FileAccess['parsePdf'] = async () => ({ success: false, output: '' })): FileAccess {
  return {
    open: async () => dialog.chosen,
    save: async () => dialog.saveAs ?? null,
    lstat: async (path) => {
      try {
        const info = await fs.lstat(path);
        return { isFile: info.isFile(), isDirectory: info.isDirectory(), isSymlink: info.isSymbolicLink(), size: info.size, modifiedAt: info.mtime.toISOString() };
      } catch {
        return null;
      }
    },
    read: async (path, maxBytes) => new Uint8Array((await fs.readFile(path)).subarray(0, maxBytes)),
    readDir: async (path) =>
      (await fs.readdir(path, { withFileTypes: true }))
        .sort((a, b) => a.name.localeCompare(b.name))
        .map((entry) => ({ name: entry.name, isDirectory: entry.isDirectory(), isFile: entry.isFile(), isSymlink: entry.isSymbolicLink() })),
    writeText: (path, text) => fs.writeFile(path, text),
    makeFolders: async (path) => {
      await fs.mkdir(path, { recursive: true });
    },
    remove: (path, recursive) => fs.rm(path, { recursive }),
    parsePdf: pdf,
  };
}

let root: string;
beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'extension-files-'));
  mkdirSync(join(root, 'notes', 'deep'), { recursive: true });
  mkdirSync(join(root, 'secret'));
  writeFileSync(join(root, 'notes', 'a.txt'), 'alpha');
  writeFileSync(join(root, 'notes', 'deep', 'b.json'), '{"b":2}');
  writeFileSync(join(root, 'notes', 'prose.json'), 'not json');
  writeFileSync(join(root, 'secret', 'key.txt'), 'hunter2');
  writeFileSync(join(root, 'single.txt'), 'one file');
  writeFileSync(join(root, 'sibling.txt'), 'next to it');
  symlinkSync(join(root, 'secret'), join(root, 'notes', 'link'));
  symlinkSync(join(root, 'secret', 'key.txt'), join(root, 'notes', 'key-link.txt'));
});
afterEach(() => rmSync(root, { recursive: true, force: true }));

function host(grants: Record<string, 'granted' | 'denied'> = { 'files.read': 'granted', 'files.write': 'granted' }) {
  const dialog: { chosen: string[] | null; saveAs?: string | null } = { chosen: null };
  const context = Object.assign(new MemoryContext(recordWith(grants)), { userFiles: nodeFiles(dialog) });
  const api = createExtensionHostApi(context);
  const choose = async (kind: 'file' | 'folder', path: string) => {
    dialog.chosen = [path];
    return api.call(kind === 'file' ? 'resources.pickFile' : 'resources.pickFolder', [{}]);
  };
  return { api, dialog, context, choose };
}

describe('paths as grants compare them', () => {
  it.each([
    ['/home/u/notes/', '/home/u/notes'],
    ['/home//u/./notes/../notes/a.txt', '/home/u/notes/a.txt'],
    ['C:\\Users\\u\\..\\v', 'C:/Users/v'],
    ['/../..', '/'],
    ['../a/./b', '../a/b'],
    ['', '.'],
  ])('%s is %s', (raw, normal) => expect(normalizePath(raw)).toBe(normal));
});

describe('reading chosen files', () => {
  it('reads a file inside a chosen folder, and a chosen file, with the byte limit', async () => {
    const { api, choose, context } = host();
    const picked = await choose('folder', join(root, 'notes'));
    expect(picked).toMatchObject({ cancelled: false, resources: [{ path: join(root, 'notes'), name: 'notes', kind: 'folder' }] });
    expect(context.store.get(grantsKey('com.example.notes'))).toMatchObject({ version: 1, resources: [{ path: join(root, 'notes') }] });
    expect(await api.call('resources.readText', [{ path: join(root, 'notes', 'deep', 'b.json') }])).toEqual({
      path: join(root, 'notes', 'deep', 'b.json'),
      name: 'b.json',
      text: '{"b":2}',
      bytesRead: 7,
      truncated: false,
    });
    expect(await api.call('resources.readText', [{ path: join(root, 'notes', 'a.txt'), maxBytes: 3 }])).toMatchObject({ text: 'alp', truncated: true });
    expect(await api.call('resources.readJson', [join(root, 'notes', 'deep', 'b.json')])).toMatchObject({ json: { b: 2 } });
    await choose('file', join(root, 'single.txt'));
    expect(await api.call('resources.readText', [join(root, 'single.txt')])).toMatchObject({ text: 'one file' });
  });

  it.each([
    ['a sibling of a chosen file', (r: string) => join(r, 'sibling.txt')],
    ['a path that climbs out of the chosen folder', (r: string) => `${join(r, 'notes')}/../secret/key.txt`],
    ['a file behind a link inside the chosen folder', (r: string) => join(r, 'notes', 'key-link.txt')],
    ['a file below a linked folder inside the chosen folder', (r: string) => join(r, 'notes', 'link', 'key.txt')],
    ['a relative path', () => 'notes/a.txt'],
  ])('refuses %s', async (_name, path) => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    await choose('file', join(root, 'single.txt'));
    expect(await apiRefusal(api.call('resources.readText', [{ path: path(root) }]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Choose this file before reading it.',
    });
  });

  it('forgets the choices as soon as the registry clears them', async () => {
    const { api, choose, context } = host();
    await choose('folder', join(root, 'notes'));
    expect(await api.call('resources.readText', [join(root, 'notes', 'a.txt')])).toMatchObject({ text: 'alpha' });
    // Disabling the extension or revoking files.read deletes the file-access keys.
    await context.settings.delete(grantsKey('com.example.notes'));
    expect(await apiRefusal(api.call('resources.readText', [join(root, 'notes', 'a.txt')]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Choose this file before reading it.',
    });
  });

  it.each([
    ['read and write', { 'files.read': 'granted', 'files.write': 'granted' }, true, true],
    ['read only', { 'files.read': 'granted' }, true, false],
    ['neither', { 'files.read': 'denied' }, false, false],
  ] as const)('tells in its capabilities what it may do with files: %s', async (_name, grants, read, save) => {
    const { api } = host(grants);
    expect(await api.call('platform.getCapabilities', [])).toMatchObject({
      resources: { canPick: read, canReadText: read, canSaveText: save, maxReadBytes: 2_097_152, maxWriteBytes: 2_097_152 },
      documents: { canExtractText: read, supportedKinds: ['text', 'pdf'], maxExtractChars: 300_000 },
    });
  });

  it('refuses prose as JSON, and reading without the permission', async () => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    expect(await apiRefusal(api.call('resources.readJson', [join(root, 'notes', 'prose.json')]))).toEqual({
      code: 'INVALID_ARGUMENT',
      message: 'Selected file does not contain valid JSON.',
    });
    const denied = host({ 'files.read': 'denied' });
    expect(await apiRefusal(denied.api.call('resources.readText', [join(root, 'notes', 'a.txt')]))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to read chosen files.',
    });
  });

  it('lists a chosen folder without following links, recursively when asked', async () => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    const flat = (await api.call('resources.list', [{ path: join(root, 'notes') }])) as { entries: { relativePath: string; kind: string }[] };
    expect(flat.entries.map((entry) => [entry.relativePath, entry.kind])).toEqual([
      ['a.txt', 'file'],
      ['deep', 'folder'],
      ['key-link.txt', 'symlink'],
      ['link', 'symlink'],
      ['prose.json', 'file'],
    ]);
    const deep = (await api.call('resources.list', [{ path: join(root, 'notes'), recursive: true, maxEntries: 6 }])) as { entries: { relativePath: string }[]; truncated: boolean };
    expect(deep.entries.map((entry) => entry.relativePath)).toContain('deep/b.json');
    expect(deep.truncated).toBe(false);
    expect(((await api.call('resources.list', [{ path: join(root, 'notes'), maxEntries: 2 }])) as { truncated: boolean }).truncated).toBe(true);
    expect(await apiRefusal(api.call('resources.list', [{ path: join(root, 'notes', 'link') }]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Choose this folder before using its files.',
    });
  });
});

describe('writing chosen folders', () => {
  it('writes, records the file as chosen, and removes inside a chosen folder', async () => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    const target = join(root, 'notes', 'new', 'out.json');
    expect(await api.call('resources.writeJson', [{ path: target, value: { ok: true }, pretty: 0 }])).toMatchObject({ path: target, bytesWritten: 11 });
    expect(readFileSync(target, 'utf8')).toBe('{"ok":true}');
    expect(await api.call('resources.remove', [{ path: join(root, 'notes', 'new'), recursive: true }])).toEqual({ path: join(root, 'notes', 'new'), removed: true });
    expect(existsSync(join(root, 'notes', 'new'))).toBe(false);
  });

  it.each([
    ['into a folder never chosen', (r: string) => join(r, 'secret', 'planted.txt')],
    ['beside a chosen file', (r: string) => join(r, 'planted.txt')],
    ['through a link inside the chosen folder', (r: string) => join(r, 'notes', 'link', 'planted.txt')],
    ['over a linked file inside the chosen folder', (r: string) => join(r, 'notes', 'key-link.txt')],
  ])('refuses to write %s, and nothing is written', async (_name, path) => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    await choose('file', join(root, 'single.txt'));
    expect(await apiRefusal(api.call('resources.writeText', [{ path: path(root), text: 'planted' }]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Choose this folder before using its files.',
    });
    expect(readFileSync(join(root, 'secret', 'key.txt'), 'utf8')).toBe('hunter2');
    expect(existsSync(join(root, 'secret', 'planted.txt'))).toBe(false);
    expect(existsSync(join(root, 'planted.txt'))).toBe(false);
  });

  it('needs the write permission even inside a chosen folder, and refuses more than 2 MB', async () => {
    const readOnly = host({ 'files.read': 'granted' });
    await readOnly.choose('folder', join(root, 'notes'));
    expect(await apiRefusal(readOnly.api.call('resources.writeText', [{ path: join(root, 'notes', 'x.txt'), text: 'x' }]))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to write chosen files.',
    });
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    expect(await apiRefusal(api.call('resources.writeText', [{ path: join(root, 'notes', 'x.txt'), text: 'x'.repeat(2_097_153) }]))).toEqual({
      code: 'INVALID_ARGUMENT',
      message: 'Extension files can be up to 2 MB.',
    });
  });

  it('saves where the user chose in the save dialog, and nothing when cancelled', async () => {
    const { api, dialog } = host();
    expect(await api.call('resources.saveText', [{ text: 'kept' }])).toEqual({ cancelled: true, resource: null, path: undefined });
    dialog.saveAs = join(root, 'saved.txt');
    expect(await api.call('resources.saveText', [{ text: 'kept' }])).toMatchObject({ cancelled: false, resource: { path: join(root, 'saved.txt'), kind: 'file' } });
    expect(readFileSync(join(root, 'saved.txt'), 'utf8')).toBe('kept');
    expect(await api.call('resources.readText', [join(root, 'saved.txt')])).toMatchObject({ text: 'kept' });
  });
});

describe('document text', () => {
  it('extracts a chosen text file, shortened with a warning, and refuses an unchosen one', async () => {
    const { api, choose } = host();
    await choose('folder', join(root, 'notes'));
    expect(await api.call('documents.extractText', [{ path: join(root, 'notes', 'a.txt'), maxChars: 3 }])).toMatchObject({
      kind: 'text',
      text: 'alp',
      chars: 3,
      truncated: true,
      warnings: ['Text was shortened. Use a smaller file or a narrower source.'],
    });
    expect(await apiRefusal(api.call('documents.extractText', [join(root, 'secret', 'key.txt')]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Choose this file before extracting text.',
    });
  });

  it('sends a chosen PDF to the document parser within the chosen folder', async () => {
    const seen: Record<string, unknown>[] = [];
    const dialog = { chosen: [join(root, 'notes')] as string[] | null };
    const files = nodeFiles(dialog, async (args) => {
      seen.push(args);
      return { success: true, output: 'Page one', metadata: { pdf_parse: { page_count: 1, truncated: true } } };
    });
    const api = createExtensionHostApi(Object.assign(new MemoryContext(recordWith({ 'files.read': 'granted' })), { userFiles: files }));
    await api.call('resources.pickFolder', [{}]);
    const pdf = join(root, 'notes', 'deep', 'paper.pdf');
    expect(await api.call('documents.extractText', [{ path: pdf, ocr: 'off', maxPages: 5_000 }])).toMatchObject({
      kind: 'pdf',
      text: 'Page one',
      pageCount: 1,
      warnings: ['Text was shortened. Use fewer pages or a narrower source.'],
    });
    expect(seen).toEqual([
      { path: pdf, action: 'parse', outputFormat: 'text', maxPages: 1_000, ocrEnabled: false, maxInlineChars: 300_000, workspaceRoot: join(root, 'notes') },
    ]);
  });

  it.each([
    ['with its own sentence', 'PDF is encrypted', 'PDF is encrypted'],
    ['without one', '  ', 'This document could not be read.'],
  ])('answers UNAVAILABLE for a PDF the parser cannot read, %s', async (_name, output, message) => {
    const dialog = { chosen: [join(root, 'notes')] as string[] | null };
    const api = createExtensionHostApi(
      Object.assign(new MemoryContext(recordWith({ 'files.read': 'granted' })), { userFiles: nodeFiles(dialog, async () => ({ success: false, output })) }),
    );
    await api.call('resources.pickFolder', [{}]);
    expect(await apiRefusal(api.call('documents.extractText', [join(root, 'notes', 'paper.pdf')]))).toEqual({ code: 'UNAVAILABLE', message });
  });
});
