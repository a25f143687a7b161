// The composer's attachment checks and the preparation flow against the fake bridge.
import { beforeEach, describe, expect, it } from 'vitest';
import type { NewMessageAttachment } from '../../src/data/message-attachments';
import {
  addFiles,
  addPaths,
  type AddAttachmentsDeps,
  type ComposerFile,
} from '../../src/chat/attachments/add-attachments';
import { pickFiles } from '../../src/chat/attachments/pick-files';
import {
  pastedImageFile,
  pathsFromText,
  progressText,
  unsupportedNotice,
} from '../../src/chat/attachments/attachment-checks';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const MIB = 1024 * 1024;

function file(name: string, size = 10, type = '', path?: string): ComposerFile {
  return { name, type, size, path, readBase64: () => Promise.resolve(btoa(`bytes of ${name}`)) };
}

function prepared(id: string, sizeBytes: number, kind: 'text' | 'image' = 'text') {
  return {
    id,
    kind,
    source: 'upload',
    filename: id,
    mimeType: null,
    sizeBytes,
    storagePath: `/store/${id}`,
    sha256: 'ab',
    metadata: {},
  } satisfies NewMessageAttachment;
}

let bridge: FakeBridge;
let held: NewMessageAttachment[];
let notices: string[];
let progress: (string | null)[];
const deps: AddAttachmentsDeps = {
  source: 'upload',
  current: () => held,
  append: (attachment) => held.push(attachment),
  notify: (text) => notices.push(text),
  progress: (text) => progress.push(text),
};

beforeEach(() => {
  bridge = installFakeBridge();
  held = [];
  notices = [];
  progress = [];
  for (const kind of ['text', 'image'] as const) {
    for (const from of ['path', 'base64'] as const) {
      bridge.commands.set(`attachment_prepare_${kind}_file_from_${from}`, (args) => {
        const input = args.input as { filename?: string; path?: string };
        const name = input.filename ?? input.path?.split('/').pop() ?? '';
        if (name.startsWith('bad')) throw 'The file is empty.';
        return prepared(name, name.startsWith('big') ? 30 * MIB : 100, kind);
      });
    }
  }
  bridge.commands.set('attachment_delete_stored_file', () => null);
});

describe('composer attachment checks', () => {
  it.each([
    [['report.pdf'], '.pdf is not supported'],
    [['a.pdf', 'b.exe', 'c.pdf', 'Makefile'], '.pdf, .exe and file format file are not supported'],
    [['Makefile'], 'file format is not supported'],
  ])('names the refused files %j', (names, notice) => {
    expect(unsupportedNotice(names.map((name) => ({ name, type: '' })))).toBe(notice);
  });

  it('names pasted images after their type and reads paths from dropped text', () => {
    expect(pastedImageFile('image/webp')).toEqual({ name: 'Pasted image.webp', type: 'image/webp' });
    expect(pastedImageFile('')).toEqual({ name: 'Pasted image.jpg', type: 'image/jpeg' });
    expect(pathsFromText('# note\nfile:///tmp/a%20b.md\r\n"/home/u/c.png"\nrelative.txt\n')).toEqual(
      ['/tmp/a b.md', '/home/u/c.png'],
    );
    expect([progressText(1, 1), progressText(2, 3)]).toEqual([
      'Adding file...',
      'Adding 2 of 3 files...',
    ]);
  });
});

describe('adding files to the composer', () => {
  it('attaches notes.md and names report.pdf when both are dropped', async () => {
    await addFiles([file('report.pdf'), file('notes.md')], deps);
    expect(held.map((attachment) => attachment.id)).toEqual(['notes.md']);
    expect(notices).toEqual(['.pdf is not supported']);
    expect(bridge.callsOf('attachment_prepare_text_file_from_base64')).toEqual([
      {
        input: {
          mimeType: null,
          source: 'upload',
          filename: 'notes.md',
          data: btoa('bytes of notes.md'),
        },
      },
    ]);
    expect(progress).toEqual(['Adding file...', null]);
  });

  it('sends images to the image command, from the path when the file has one', async () => {
    await addFiles([file('shot.png', 10, 'image/png', '/home/u/shot.png'), file('x', 5, 'image/gif')], deps);
    expect(bridge.callsOf('attachment_prepare_image_file_from_path')).toEqual([
      { input: { mimeType: 'image/png', source: 'upload', path: '/home/u/shot.png' } },
    ]);
    expect(bridge.callsOf('attachment_prepare_image_file_from_base64')).toHaveLength(1);
    expect(held.map((attachment) => attachment.kind)).toEqual(['image', 'image']);
  });

  it.each([
    ['eleven files', Array.from({ length: 11 }, (_, i) => file(`f${i}.txt`)), 'You can attach up to 10 files.'],
    ['51 MiB', [file('a.txt', 26 * MIB), file('b.txt', 25 * MIB)], 'These files are too large together.'],
  ])('attaches none of %s', async (_, files, notice) => {
    await addFiles(files, deps);
    expect(held).toEqual([]);
    expect(notices).toEqual([notice]);
    expect(bridge.callsOf('attachment_prepare_text_file_from_base64')).toEqual([]);
  });

  it('counts what the message already holds against the limits', async () => {
    held = Array.from({ length: 9 }, (_, i) => prepared(`h${i}`, 1));
    await addFiles([file('a.txt'), file('b.txt')], deps);
    expect(notices).toEqual(['You can attach up to 10 files.']);
    expect(held).toHaveLength(9);
  });

  it('keeps the others when one fails and shows the first failure', async () => {
    await addFiles([file('bad1.txt'), file('ok.txt'), file('bad2.txt')], deps);
    expect(held.map((attachment) => attachment.id)).toEqual(['ok.txt']);
    expect(notices).toEqual(['The file is empty.']);
  });

  it('deletes the copy of a dropped path that passes the total and stops there', async () => {
    held = [prepared('held.txt', 25 * MIB)];
    await addPaths(['/tmp/ok.md', '/tmp/big.png', '/tmp/later.txt'], deps);
    expect(held.map((attachment) => attachment.id)).toEqual(['held.txt', 'ok.md']);
    expect(bridge.callsOf('attachment_delete_stored_file')).toEqual([{ storagePath: '/store/big.png' }]);
    expect(notices).toEqual(['These files are too large together.']);
    expect(bridge.callsOf('attachment_prepare_text_file_from_path')).toHaveLength(1);
  });
});

describe('picking files', () => {
  let pageInputOpened: number;
  const pick = () =>
    pickFiles({
      addPaths: (paths) => addPaths(paths, deps),
      openPageInput: () => void pageInputOpened++,
    });
  beforeEach(() => {
    pageInputOpened = 0;
  });

  it('offers the supported files in the native dialog and prepares the chosen ones', async () => {
    bridge.commands.set('plugin:dialog|open', () => ['/home/u/notes.md', '/home/u/shot.png']);
    await pick();
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([
      {
        options: {
          multiple: true,
          filters: [
            {
              name: 'Supported files',
              extensions: ['txt', 'md', 'json', 'csv', 'tsv', 'log', 'png', 'jpg', 'jpeg', 'webp', 'gif'],
            },
          ],
        },
      },
    ]);
    expect(bridge.callsOf('attachment_prepare_text_file_from_path')).toEqual([
      { input: { mimeType: null, source: 'upload', path: '/home/u/notes.md' } },
    ]);
    expect(bridge.callsOf('attachment_prepare_image_file_from_path')).toEqual([
      { input: { mimeType: null, source: 'upload', path: '/home/u/shot.png' } },
    ]);
    expect(held.map((attachment) => attachment.id)).toEqual(['notes.md', 'shot.png']);
    expect(pageInputOpened).toBe(0);
  });

  it.each([
    ['one path', '/home/u/notes.md', ['notes.md']],
    ['a cancelled dialog', null, []],
  ])('takes %s as the answer', async (_, answer, attached) => {
    bridge.commands.set('plugin:dialog|open', () => answer);
    await pick();
    expect(held.map((attachment) => attachment.id)).toEqual(attached);
    expect(notices).toEqual([]);
    expect(pageInputOpened).toBe(0);
  });

  it('refuses chosen files of other types by their extension', async () => {
    bridge.commands.set('plugin:dialog|open', () => ['/home/u/report.pdf']);
    await pick();
    expect(notices).toEqual(['.pdf is not supported']);
    expect(held).toEqual([]);
  });

  it('opens the page file input when the native dialog cannot open', async () => {
    bridge.commands.set('plugin:dialog|open', () => {
      throw 'No display to show the dialog on.';
    });
    await pick();
    bridge.commands.delete('plugin:dialog|open');
    await pick();
    expect(pageInputOpened).toBe(2);
    expect(held).toEqual([]);
    expect(notices).toEqual([]);
  });
});
