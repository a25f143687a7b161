import { describe, expect, it } from 'vitest';
import { applyAutoOrganize } from '../../../src/chat/auto-organize/apply';
import { previewAutoOrganize, type BatchRequest, type PreviewInput } from '../../../src/chat/auto-organize/preview';
import { readBatchAnswer } from '../../../src/chat/auto-organize/read-answer';
import { chatSnapshot, excerpt } from '../../../src/chat/auto-organize/snapshots';

const folders = [{ id: 'f-work', name: 'work projects', conversationCount: 3 }];
const known = folders.map(({ id, name }) => ({ id, name }));

const tagged = (assignments: unknown[]) =>
  `<auto_organize_json>${JSON.stringify({ assignments })}</auto_organize_json>`;

const chat = (id: string, extra: Partial<PreviewInput['conversations'][number]> = {}) => ({
  id,
  title: `Chat ${id}`,
  pinnedAt: null,
  updatedAt: '2025-01-01T00:00:00Z',
  workspacePath: null,
  folderId: null,
  messageCount: 2,
  ...extra,
});

describe('reading a batch answer', () => {
  it.each([
    ['no braces', 'I think work.', 'The model answered, but not with a readable preview.'],
    ['not json', '{nope}', 'The model answered, but the preview was not readable.'],
    ['no list', '{"assignments": 3}', 'The model answered, but the preview was missing assignments.'],
    ['empty list', tagged([]), 'The model answered, but the preview did not include any chats.'],
    ['no folder', tagged([{ conversation_id: 'a', folder_id: null }]), 'The preview did not assign every chat to a folder.'],
    ['generic', tagged([{ conversation_id: 'a', folder_id: null, folder_name: 'Misc' }]), 'The preview used a folder that is not available.'],
    ['missing chat', tagged([{ conversation_id: 'zzz', folder_id: 'f-work' }]), 'The preview did not include every chat.'],
  ])('%s is a format error', (_name, text, error) => {
    expect(() => readBatchAnswer(text, ['a'], known, true)).toThrow(error);
  });

  it('matches folders by id or by normalised name and keeps the first assignment of a chat', () => {
    const moves = readBatchAnswer(
      `Sure!\n\`\`\`json\n${JSON.stringify({
        assignments: [
          { conversation_id: 'a', folder_id: null, folder_name: 'Work-Projects', reason: '  the   work  ' },
          { conversation_id: 'a', folder_id: null, folder_name: 'Garden' },
          { conversation_id: 'b', folder_id: 'f-work' },
          { conversation_id: 'c', folder_id: null, folder_name: 'Garden ideas' },
          'junk',
        ],
      })}\n\`\`\``,
      ['a', 'b', 'c'],
      known,
      true,
    );
    expect(moves).toEqual([
      { conversationId: 'a', folderName: 'work projects', existingFolderId: 'f-work', reason: 'the work' },
      { conversationId: 'b', folderName: 'work projects', existingFolderId: 'f-work', reason: 'No clear folder match.' },
      { conversationId: 'c', folderName: 'Garden ideas', newFolderName: 'Garden ideas', reason: 'No clear folder match.' },
    ]);
    expect(() =>
      readBatchAnswer(tagged([{ conversation_id: 'c', folder_id: null, folder_name: 'Garden' }]), ['c'], known, false),
    ).toThrow('The preview used a folder that is not available.');
  });
});

describe('snapshots', () => {
  it('take the first two and last two readable messages and the workspace name', () => {
    const snapshot = chatSnapshot(
      { id: 'a', title: 'T', pinnedAt: '2025-01-02', updatedAt: 'u', workspacePath: '/home/me/atlas/' },
      [1, 2, 3, 4, 5].map((sequence) => ({ role: sequence === 3 ? 'tool' : 'user', content: ` m${sequence} `, sequence }) as const),
    );
    expect(snapshot).toEqual({
      conversation_id: 'a', title: 'T', pinned: true, updated_at: 'u', workspace: 'atlas',
      first_messages: [{ role: 'user', excerpt: 'm1' }, { role: 'user', excerpt: 'm2' }],
      last_messages: [{ role: 'user', excerpt: 'm4' }, { role: 'user', excerpt: 'm5' }],
    });
    expect(excerpt('x'.repeat(300))).toBe(`${'x'.repeat(237)}...`);
  });
});

function scriptedPreview(answers: ((request: BatchRequest) => string)[]) {
  const asked: BatchRequest[] = [];
  const deps = {
    loadMessages: async () => [{ role: 'user' as const, content: 'hello', sequence: 1 }],
    askModel: async (request: BatchRequest) => {
      asked.push(request);
      const answer = answers[Math.min(asked.length - 1, answers.length - 1)]!;
      return answer(request);
    },
    now: () => 0,
  };
  return { asked, deps };
}

/** Puts every chat of the request into the work folder. */
const allToWork = (request: BatchRequest) => {
  const chats = JSON.parse(request.userPrompt.split('Unfiled chats:\n')[1]!.split('\n\n')[0]!) as { conversation_id: string }[];
  return tagged(chats.map((c) => ({ conversation_id: c.conversation_id, folder_id: 'f-work' })));
};

describe('preview', () => {
  const sixty = Array.from({ length: 60 }, (_, i) => chat(`c${i}`));

  it.each([
    ['openai', 2],
    ['ollama', 6],
  ])('batches sixty chats for %s into %s requests', async (providerType, requests) => {
    const { asked, deps } = scriptedPreview([allToWork]);
    const result = await previewAutoOrganize({ providerType, conversations: sixty, folders, allowNewFolders: true }, deps);
    expect(asked).toHaveLength(requests);
    expect(result.stats).toMatchObject({ totalUnfiled: 60, organized: 60, touchedFolders: 1, averageDistributionSize: 60 });
  });

  it('asks again after a generic folder, then splits, then gives up', async () => {
    const misc = () => tagged([{ conversation_id: 'c0', folder_id: null, folder_name: 'Misc' }]);
    const retried = scriptedPreview([misc, allToWork]);
    const progress: string[] = [];
    await previewAutoOrganize(
      { providerType: 'openai', conversations: [chat('c0')], folders, allowNewFolders: true, onProgress: (p) => progress.push(p.message) },
      retried.deps,
    );
    expect(retried.asked).toHaveLength(2);
    expect(retried.asked[1]!.systemPrompt).toContain('This is a retry because the earlier answer was not readable. Follow the shape exactly.');
    expect(progress).toContain('Still organizing. Trying again.');

    const split = scriptedPreview([() => 'no', () => 'no', allToWork]);
    const twoChats = [chat('a'), chat('b')];
    const splitResult = await previewAutoOrganize({ providerType: 'openai', conversations: twoChats, folders, allowNewFolders: true }, split.deps);
    expect(split.asked).toHaveLength(4);
    expect(splitResult.plan.moves.map((m) => m.conversationId)).toEqual(['a', 'b']);

    const never = scriptedPreview([() => 'no']);
    await expect(
      previewAutoOrganize({ providerType: 'openai', conversations: twoChats, folders, allowNewFolders: true }, never.deps),
    ).rejects.toThrow('Could not build a complete preview. Try again or allow new folders.');
  });

  it('skips untitled empty and filed chats and needs a folder without new folders', async () => {
    const { asked, deps } = scriptedPreview([allToWork]);
    const none = await previewAutoOrganize(
      { providerType: 'openai', conversations: [chat('a', { title: 'New Conversation', messageCount: 0 }), chat('b', { folderId: 'f-work' })], folders, allowNewFolders: true },
      deps,
    );
    expect(asked).toHaveLength(0);
    expect(none.plan.moves).toEqual([]);
    await expect(
      previewAutoOrganize({ providerType: 'openai', conversations: [chat('a')], folders: [], allowNewFolders: false }, deps),
    ).rejects.toThrow('Add a folder or allow new folders before previewing.');
  });
});

describe('apply', () => {
  it('creates the new folders, moves the chats and reports what could not move', async () => {
    const created: string[] = [];
    const moved: [string, string][] = [];
    const progress: string[] = [];
    const result = await applyAutoOrganize(
      {
        plan: {
          moves: [
            { conversationId: 'a', folderName: 'Garden', newFolderName: 'Garden', reason: 'r' },
            { conversationId: 'b', folderName: 'work projects', existingFolderId: 'f-work', reason: 'r' },
            { conversationId: 'c', folderName: 'Gone', existingFolderId: 'f-gone', reason: 'r' },
            { conversationId: 'd', folderName: 'Garden', newFolderName: 'garden', reason: 'r' },
          ],
          newFolders: ['Garden'],
          skipped: [],
        },
        folders,
        totalUnfiled: 5,
        onProgress: (p) => progress.push(p.message),
      },
      {
        createFolder: async (name) => (created.push(name), { id: `f-${name}`, name }),
        moveChat: async (id, folderId) => {
          if (id === 'd') throw new Error('locked');
          moved.push([id, folderId]);
        },
        reload: async () => undefined,
      },
    );
    expect(created).toEqual(['Garden']);
    expect(moved).toEqual([['a', 'f-Garden'], ['b', 'f-work']]);
    expect(result.skipped).toEqual([
      { conversationId: 'c', reason: 'Target folder was not available.' },
      { conversationId: 'd', reason: 'Could not move this chat.' },
    ]);
    expect(result.stats).toMatchObject({ organized: 2, leftUnfiled: 3, foldersCreated: 1, skipped: 2 });
    expect(progress).toEqual(['Creating folders.', 'Moving chats.', 'Moving chats: 3 of 3.', 'Organization complete.']);
  });
});
