// The workspace picker's rules: recent folders, hiding, additional folders and their access, and
// what choosing a folder stores.
import { describe, expect, it } from 'vitest';
import {
  addDirectory,
  applyWorkspace,
  chooseAdditionalFolder,
  chooseWorkspace,
  parentFolder,
  type PickerChat,
  projectFolderName,
  recentWorkspaces,
  removeDirectory,
  setDirectoryAccessMode,
  type WorkspacePickerDeps,
} from '../../src/agent/workspace-picker';
import type { DirectoryAccessEntry } from '../../src/tools/types';

const chat = (id: string, workspacePath: string | null) => ({ id, workspacePath });

describe('project folder name', () => {
  it.each<[string, string | null, string | null, string | null]>([
    ['a chosen folder by its last name', 'c1', '/home/ann/site/', 'site'],
    ['no folder', 'c1', null, null],
    ['a blank folder', 'c1', '  ', null],
    ['the folder made for this chat', 'c1', '/data/VeskTarn/workspaces/chats/c1', null],
    ['the folder made for another chat', 'c1', '/data/VeskTarn/workspaces/chats/c2', 'c2'],
    ['a folder with no chat open', null, '/data/VeskTarn/workspaces/chats/c1', 'c1'],
  ])('%s', (_case, conversationId, workspacePath, expected) => {
    expect(projectFolderName({ conversationId, workspacePath })).toBe(expected);
  });
});

it.each([
  ['/home/ana/projects/atlas', '/home/ana/projects'],
  ['/home/ana/projects/atlas/', '/home/ana/projects'],
  ['/atlas', '/'],
  ['/', '/'],
  ['C:\\work\\atlas', 'C:\\work'],
])('the folder holding %j is %j', (path, parent) => {
  expect(parentFolder(path)).toBe(parent);
});

describe('recent folders', () => {
  it.each<[string, string | null, { id: string; workspacePath: string | null }[], string[], string[]]>([
    [
      'the last chosen folder first, then the chats in list order',
      '/p/last',
      [chat('a', '/p/one'), chat('b', '/p/two')],
      [],
      ['/p/last', '/p/one', '/p/two'],
    ],
    [
      'one entry per folder, trailing slashes and repeats folded',
      '/p/one/',
      [chat('a', '/p/one'), chat('b', ' /p/two '), chat('c', '/p/two/')],
      [],
      ['/p/one/', '/p/two'],
    ],
    [
      'no chat without a folder, and no folder the backend made for its chat',
      null,
      [chat('a', null), chat('b', '/data/workspaces/chats/b'), chat('c', '  ')],
      [],
      [],
    ],
    [
      "another chat's managed folder is a folder like any other",
      null,
      [chat('a', '/data/workspaces/chats/b')],
      [],
      ['/data/workspaces/chats/b'],
    ],
    [
      'hidden folders left out, compared after normalising',
      '/p/last',
      [chat('a', '/p/one'), chat('b', '/p/two')],
      ['/p/last/', ' /p/two'],
      ['/p/one'],
    ],
  ])('%s', (_case, last, chats, hidden, expected) => {
    expect(recentWorkspaces(last, chats, hidden)).toEqual(expected);
  });

  it('keeps at most the limit', () => {
    const chats = Array.from({ length: 12 }, (_, index) => chat(`c${index}`, `/p/${index}`));
    expect(recentWorkspaces(null, chats, [])).toHaveLength(8);
    expect(recentWorkspaces(null, chats, [], 3)).toEqual(['/p/0', '/p/1', '/p/2']);
  });
});

describe('additional folders', () => {
  const list: DirectoryAccessEntry[] = [
    { path: '/srv/docs', access: 'read_only' },
    { path: '/home/u/notes', access: 'read_write' },
  ];

  it.each<[string, string, string | null, DirectoryAccessEntry[]]>([
    ['a new folder comes in read-only', '/data', '/w', [...list, { path: '/data', access: 'read_only' }]],
    ['a listed folder keeps its access', '/home/u/notes/', '/w', list],
    ['a folder inside the project folder is not added', '/w/src', '/w', list],
    ['a folder holding the project folder is not added', '/', '/w', list],
    [
      'without a project folder any folder comes in',
      '/w/src',
      null,
      [...list, { path: '/w/src', access: 'read_only' }],
    ],
  ])('%s', (_case, path, workspace, expected) => {
    expect(addDirectory(list, path, workspace)).toEqual(expected);
  });

  it('switches one folder between read-only and read-write, and removes one', () => {
    expect(setDirectoryAccessMode(list, '/srv/docs/', 'read_write')).toEqual([
      { path: '/srv/docs', access: 'read_write' },
      list[1],
    ]);
    expect(setDirectoryAccessMode(list, '/home/u/notes', 'read_only')).toEqual([
      list[0],
      { path: '/home/u/notes', access: 'read_only' },
    ]);
    expect(removeDirectory(list, '/srv/docs')).toEqual([list[1]]);
    expect(removeDirectory(list, '/elsewhere')).toEqual(list);
  });
});

/** Deps that record what is stored; `picked` answers the dialog, `missing` are not folders. */
function recordingDeps(picked: string | null, missing: string[] = []) {
  const log: unknown[][] = [];
  const refuse = (path: string) => {
    if (missing.includes(path)) throw new Error(`Folder not found: ${path}`);
  };
  const deps: WorkspacePickerDeps = {
    async pickFolder(title, defaultPath) {
      log.push(['pick', title, defaultPath]);
      return picked;
    },
    async setCurrentWorkspace(path) {
      refuse(path);
      log.push(['current', path]);
    },
    async checkFolder(path) {
      refuse(path);
    },
    folderExists: async (path) => !missing.includes(path),
    readLastWorkspace: async () => '/p/last',
    async writeLastWorkspace(path) {
      log.push(['last', path]);
    },
    async restoreRecent(path) {
      log.push(['unhide', path]);
    },
    async saveFolders(conversationId, workspacePath, directoryAccess) {
      log.push(['folders', conversationId, workspacePath, directoryAccess]);
    },
    async saveDirectoryAccess(conversationId, directoryAccess) {
      log.push(['access', conversationId, directoryAccess]);
    },
  };
  return { deps, log };
}

const openChat: PickerChat = {
  conversationId: 'c1',
  workspacePath: '/data/workspaces/chats/c1',
  directoryAccess: [
    { path: '/p/repo/docs', access: 'read_only' },
    { path: '/srv/shared', access: 'read_write' },
  ],
};

describe('choosing folders', () => {
  it('makes the chosen folder the chat’s, drops the extra folders inside it, and remembers it', async () => {
    const { deps, log } = recordingDeps('/p/repo');
    await expect(chooseWorkspace(deps, openChat)).resolves.toBe(true);
    expect(log).toEqual([
      ['pick', 'Choose a project folder', '/data/workspaces/chats/c1'],
      ['current', '/p/repo'],
      ['folders', 'c1', '/p/repo', [{ path: '/srv/shared', access: 'read_write' }]],
      ['last', '/p/repo'],
      ['unhide', '/p/repo'],
    ]);
  });

  it('starts the dialog in the last folder for a chat without one, and starts the chat', async () => {
    const { deps, log } = recordingDeps('/p/new');
    const newChat: PickerChat = { conversationId: null, workspacePath: null, directoryAccess: [] };
    await chooseWorkspace(deps, newChat);
    expect(log.slice(0, 3)).toEqual([
      ['pick', 'Choose a project folder', '/p/last'],
      ['current', '/p/new'],
      ['folders', null, '/p/new', []],
    ]);
  });

  it('stores nothing when the dialog is cancelled or the folder is gone', async () => {
    const cancelled = recordingDeps(null);
    await expect(chooseWorkspace(cancelled.deps, openChat)).resolves.toBe(false);
    expect(cancelled.log).toHaveLength(1);

    const gone = recordingDeps(null, ['/p/gone']);
    await expect(applyWorkspace(gone.deps, openChat, '/p/gone')).rejects.toThrow(
      'Folder not found: /p/gone',
    );
    expect(gone.log).toEqual([]);

    const goneExtra = recordingDeps('/p/gone', ['/p/gone']);
    await expect(
      chooseAdditionalFolder(goneExtra.deps, { ...openChat, conversationId: 'c1' }),
    ).rejects.toThrow('Folder not found: /p/gone');
    expect(goneExtra.log).toHaveLength(1);
  });

  it('adds an additional folder read-only without touching the project folder', async () => {
    const { deps, log } = recordingDeps('/opt/data');
    await expect(chooseAdditionalFolder(deps, { ...openChat, conversationId: 'c1' })).resolves.toBe(
      true,
    );
    expect(log).toEqual([
      ['pick', 'Add a folder', '/data/workspaces/chats/c1'],
      ['access', 'c1', [...openChat.directoryAccess, { path: '/opt/data', access: 'read_only' }]],
    ]);
  });
});
