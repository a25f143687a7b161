// Path rules of the workspace tools, the directory list with its container mounts, and the
// mapping between host and container paths.
import { describe, expect, it } from 'vitest';
import {
  isAbsolutePath,
  isPathInside,
  joinPath,
  normalizePath,
  pathBelow,
  pathKey,
} from '../../src/lib/paths';
import { checkAccess } from '../../src/tools/workspace/access';
import {
  containerToHostPath,
  containerToolPath,
  hostToContainerPath,
} from '../../src/tools/workspace/container-paths';
import {
  buildDirectoryList,
  directorySlug,
  readDirectoryEntries,
} from '../../src/lib/directory-list';
import type { WorkspaceScope } from '../../src/tools/workspace/workspace-scope';

/** The 32-bit FNV-1a of `text` in base 36, padded to 6 characters, worked out here again. */
function fnvSuffix(text: string): string {
  let hash = 0x811c9dc5;
  for (const char of text) {
    hash ^= char.charCodeAt(0);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(36).padStart(6, '0');
}

describe('path rules', () => {
  it.each([
    ['C:\\Users\\me\\project\\..\\src', 'C:/Users/me/src'],
    ['/a/./b//c/', '/a/b/c'],
    ['/a/../../..', '/'],
    ['/../etc/passwd', '/etc/passwd'],
    ['//server/share/x/../y', '//server/share/y'],
    ['C:/../../x', 'C:/x'],
    ['../../a/./b', '../../a/b'],
    ['a/../../b', '../b'],
    ['', ''],
  ])('normalises %s to %s', (path, normalized) => {
    expect(normalizePath(path)).toBe(normalized);
  });

  it.each([
    ['/x', true],
    ['//host/share', true],
    ['c:/x', true],
    ['C:\\x', true],
    ['c:x', false],
    ['x/y', false],
    ['./x', false],
  ])('%s is absolute: %s', (path, absolute) => {
    expect(isAbsolutePath(path)).toBe(absolute);
  });

  it.each([
    ['/w/', '/src', '/w/src'],
    ['/w//', '//src/', '/w/src/'],
    ['C:\\w\\', 'a\\b', 'C:/w/a/b'],
  ])('joins %s and %s', (base, tail, joined) => {
    expect(joinPath(base, tail)).toBe(joined);
  });

  it.each([
    ['/Work/Repo/', '/Work/Repo'],
    ['C:/Work/Repo/', 'c:/work/repo'],
    ['//Server/Share', '//server/share'],
  ])('keys %s as %s', (path, key) => {
    expect(pathKey(path)).toBe(key);
  });

  it.each([
    ['/w/repo/src', '/w/repo', true],
    ['/w/repo', '/w/repo/', true],
    ['/w/repository', '/w/repo', false],
    ['C:/Repo/SRC/a.ts', 'c:/repo', true],
    ['/W/repo', '/w/repo', false],
  ])('%s inside %s: %s', (path, directory, inside) => {
    expect(isPathInside(path, directory)).toBe(inside);
  });

  it('takes the rest of a path below its directory', () => {
    expect(pathBelow('/w/repo/src/a.ts', '/w/repo')).toBe('src/a.ts');
    expect(pathBelow('/w/repo', '/w/repo/')).toBe('');
  });
});

describe('the directory list', () => {
  it('puts the workspace first and reads every access form of the additional entries', () => {
    const list = buildDirectoryList(' /home/u/repo/ ', [
      { path: '/data/a', readWrite: false, access: 'read_write' },
      { path: '/data/b', read_write: true },
      { path: '/data/c', access: 'read_only' },
      { path: '/data/d', access: 'anything' },
      { path: '   ' },
      { path: 7 },
      null,
    ]);
    expect(list).toEqual([
      { path: '/home/u/repo', access: 'read_write', kind: 'primary', containerPath: '/workspace' },
      { path: '/data/a', access: 'read_only', kind: 'additional', containerPath: '/mounts/a' },
      { path: '/data/b', access: 'read_write', kind: 'additional', containerPath: '/mounts/b' },
      { path: '/data/c', access: 'read_only', kind: 'additional', containerPath: '/mounts/c' },
      { path: '/data/d', access: 'read_write', kind: 'additional', containerPath: '/mounts/d' },
    ]);
  });

  it('reads the stored list the turn passes on with the same access rules', () => {
    expect(
      readDirectoryEntries([
        { path: ' /a/./b/ ', readWrite: true, access: 'read_only' },
        { path: '/c', read_write: false },
        { path: '/d', access: 'read_only' },
        { path: '' },
        'x',
      ]),
    ).toEqual([
      { path: '/a/b', access: 'read_write' },
      { path: '/c', access: 'read_only' },
      { path: '/d', access: 'read_only' },
    ]);
    expect(readDirectoryEntries({ path: '/a' })).toEqual([]);
  });

  it('drops entries equal to, inside or containing the workspace; a duplicate keeps the last', () => {
    const list = buildDirectoryList('/home/u/repo', [
      { path: '/home/u', access: 'read_only' },
      { path: '/home/u/repo/src', access: 'read_only' },
      { path: '/home/u/repo/', access: 'read_only' },
      { path: '/srv/x', access: 'read_only' },
      { path: '/srv/x/', access: 'read_write' },
    ]);
    expect(list.map(({ path, access }) => [path, access])).toEqual([
      ['/home/u/repo', 'read_write'],
      ['/srv/x', 'read_write'],
    ]);
  });

  it('has no workspace entry without a workspace, and no entries from a non-list', () => {
    expect(buildDirectoryList(null, { path: '/x' })).toEqual([]);
    expect(buildDirectoryList('', [{ path: '/x' }]).map((entry) => entry.kind)).toEqual([
      'additional',
    ]);
  });

  it.each([
    ['/p/My Project (2)', 'my-project-2'],
    ['/p/Données', 'donn-es'],
    ['/p/.config', '.config'],
    ['/p/___', '___'],
    ['/p/***', 'directory'],
    ['/', 'directory'],
  ])('slugs %s as %s', (path, slug) => {
    expect(directorySlug(path)).toBe(slug);
  });

  it('gives directories sharing a slug the FNV-1a suffix, and a name taken "-2"', () => {
    const first = fnvSuffix('/one/data');
    const second = fnvSuffix('/two/Data');
    const list = buildDirectoryList('/w', [
      { path: '/one/data' },
      { path: '/two/Data' },
      { path: `/three/data-${first}` },
    ]);
    expect(list.slice(1).map((entry) => entry.containerPath)).toEqual([
      `/mounts/data-${first}`,
      `/mounts/data-${second}`,
      `/mounts/data-${first}-2`,
    ]);
  });

  it('hashes drive-letter paths by their lower-cased key', () => {
    const list = buildDirectoryList(null, [{ path: 'C:\\One\\Data' }, { path: 'D:/data' }]);
    expect(list.map((entry) => entry.containerPath)).toEqual([
      `/mounts/data-${fnvSuffix('c:/one/data')}`,
      `/mounts/data-${fnvSuffix('d:/data')}`,
    ]);
  });
});

const scope: WorkspaceScope = {
  workspacePath: '/home/u/repo',
  directories: buildDirectoryList('/home/u/repo', [
    { path: '/srv/docs', access: 'read_only' },
    { path: '/home/u/repo-notes', access: 'read_write' },
  ]),
  sessionFolder: null,
};

describe('access checks', () => {
  it.each([
    ['src/a.ts', 'read', null],
    ['../repo/src/a.ts', 'write', null],
    ['../../../etc/passwd', 'read', 'Access denied: path is outside the configured directories'],
    ['/home/u/repo/../other/x', 'read', 'Access denied: path is outside the configured directories'],
    ['/home/u/repository/x', 'read', 'Access denied: path is outside the configured directories'],
    ['/srv/docs/guide.md', 'read', null],
    ['/srv/docs/guide.md', 'write', 'Access denied: directory is read-only'],
    ['/home/u/repo-notes/n.md', 'write', null],
  ] as const)('%s for %s', (path, mode, error) => {
    const check = checkAccess(path, scope, mode);
    expect(check.ok ? null : check.error).toBe(error);
  });
});

describe('host and container paths', () => {
  const { directories } = scope;

  it.each([
    ['/home/u/repo', '/workspace'],
    ['/home/u/repo/src/a.ts', '/workspace/src/a.ts'],
    ['/srv/docs/guide.md', '/mounts/docs/guide.md'],
    ['/home/u/repo-notes/n.md', '/mounts/repo-notes/n.md'],
    ['/workspace/src/a.ts', '/workspace/src/a.ts'],
    ['/workspace/./src//a.ts', '/workspace/src/a.ts'],
    ['/mounts/docs/../repo-notes/n.md', '/mounts/repo-notes/n.md'],
    ['src/a.ts', 'src/a.ts'],
    ['/etc/hosts', '/etc/hosts'],
  ])('host %s is %s in the container', (host, container) => {
    expect(hostToContainerPath(host, directories)).toBe(container);
  });

  it.each([
    ['/workspace', '/home/u/repo'],
    ['/workspace/src/../lib/b.ts', '/home/u/repo/lib/b.ts'],
    ['/mounts/docs/guide.md', '/srv/docs/guide.md'],
    ['/workspaces/x', null],
    ['src/a.ts', null],
  ])('container %s is %s on the host', (container, host) => {
    expect(containerToHostPath(container, directories)).toBe(host);
  });

  // Host folders that lie below a container path: the workspace at /workspace/repo, and
  // /mounts/x/y beside /srv/x, whose mount is /mounts/x.
  const layouts = {
    nested: buildDirectoryList('/workspace/repo', [{ path: '/srv/docs' }]),
    crossed: buildDirectoryList('/home/u/repo', [{ path: '/mounts/x/y' }, { path: '/srv/x' }]),
  };
  it.each([
    ['/workspace', '/workspace/repo', 'nested'],
    ['/workspace/src/a.ts', '/workspace/repo/src/a.ts', 'nested'],
    ['/workspace/repo/src/a.ts', '/workspace/repo/repo/src/a.ts', 'nested'],
    ['/mounts/docs/guide.md', '/srv/docs/guide.md', 'nested'],
    ['/mounts/y/f.md', '/mounts/x/y/f.md', 'crossed'],
    ['/mounts/x/y/f.md', '/srv/x/y/f.md', 'crossed'],
  ] as const)('pairs container %s with host %s in the %s layout', (container, host, layout) => {
    expect(containerToHostPath(container, layouts[layout])).toBe(host);
    expect(hostToContainerPath(host, layouts[layout])).toBe(container);
  });

  it('reads tool paths in both forms', () => {
    expect(containerToolPath('/workspace/src/a.ts', directories, scope.workspacePath)).toBe(
      '/home/u/repo/src/a.ts',
    );
    expect(containerToolPath('src/a.ts', directories, scope.workspacePath)).toBe(
      '/home/u/repo/src/a.ts',
    );
    expect(containerToolPath('/home/u/repo/src/a.ts', directories, scope.workspacePath)).toBe(
      '/home/u/repo/src/a.ts',
    );
  });
});
