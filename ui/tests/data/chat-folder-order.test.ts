import { describe, expect, it } from 'vitest';
import { inTreeOrder, type FolderPlace } from '../../src/data/chat-folder-order';

function folder(
  id: string,
  parentId: string | null,
  createdAt = '2024-01-01T00:00:00.000Z',
  name = id,
): FolderPlace {
  return { id, parentId, name, createdAt };
}

describe('chat folder tree order', () => {
  it.each<[string, FolderPlace[], string[]]>([
    [
      'siblings newest first',
      [
        folder('old', null, '2024-01-01T00:00:00.000Z'),
        folder('new', null, '2024-02-01T00:00:00.000Z'),
      ],
      ['new', 'old'],
    ],
    [
      'siblings of one time by name without accents or case, then by id',
      [
        folder('b', null, undefined, 'echo'),
        folder('a', null, undefined, 'Écho'),
        folder('c', null, undefined, 'Delta'),
        folder('d', null, undefined, 'alpha'),
      ],
      ['d', 'c', 'a', 'b'],
    ],
    [
      'a time without zone as UTC',
      [
        folder('utc', null, '2024-01-01T09:30:00.000Z'),
        folder('plain', null, '2024-01-01 10:00:00'),
      ],
      ['plain', 'utc'],
    ],
    [
      'each root followed depth first by its sub-folders',
      [
        folder('r2', null, '2024-01-01T00:00:00.000Z'),
        folder('r1', null, '2024-03-01T00:00:00.000Z'),
        folder('r1-old', 'r1', '2024-03-02T00:00:00.000Z'),
        folder('r1-new', 'r1', '2024-03-05T00:00:00.000Z'),
        folder('r1-new-child', 'r1-new'),
        folder('r2-child', 'r2'),
      ],
      ['r1', 'r1-new', 'r1-new-child', 'r1-old', 'r2', 'r2-child'],
    ],
    [
      'a folder whose parent is gone as a root',
      [folder('orphan', 'gone', '2024-02-01T00:00:00.000Z'), folder('root', null)],
      ['orphan', 'root'],
    ],
    [
      'folders in a loop of parents last, in sibling order',
      [
        folder('x', 'y', '2024-01-01T00:00:00.000Z'),
        folder('y', 'x', '2024-05-01T00:00:00.000Z'),
        folder('self', 'self', '2024-03-01T00:00:00.000Z'),
        folder('root', null),
      ],
      ['root', 'y', 'self', 'x'],
    ],
  ])('lists %s', (_case, folders, ids) => {
    expect(inTreeOrder(folders).map((entry) => entry.id)).toEqual(ids);
  });
});
