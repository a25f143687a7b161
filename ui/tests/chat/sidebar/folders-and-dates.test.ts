import { describe, expect, it } from 'vitest';
import { groupByDate } from '../../../src/chat/sidebar/date-groups';
import {
  folderDeletedNote,
  folderDeletionButton,
  folderDeletionChoices,
  folderDeletionQuestion,
} from '../../../src/chat/sidebar/folder-deletion';

describe('date groups', () => {
  it('put pinned chats first and the others by local midnights, leaving out empty groups', () => {
    const now = new Date(2025, 5, 15, 9, 30);
    const at = (days: number, hour = 12) => new Date(2025, 5, 15 - days, hour).toISOString();
    const chats = [
      { id: 'pin', pinnedAt: at(40), updatedAt: at(40) },
      { id: 'today', pinnedAt: null, updatedAt: at(0, 0) },
      { id: 'late-yesterday', pinnedAt: null, updatedAt: at(1, 23) },
      { id: 'week', pinnedAt: null, updatedAt: at(7, 1) },
      { id: 'month', pinnedAt: null, updatedAt: at(8) },
      { id: 'old', pinnedAt: null, updatedAt: at(31) },
    ];
    expect(groupByDate(chats, now).map((group) => [group.label, group.chats.map((chat) => chat.id)])).toEqual([
      ['Pinned', ['pin']],
      ['Today', ['today']],
      ['Yesterday', ['late-yesterday']],
      ['Past 7 days', ['week']],
      ['Past 30 days', ['month']],
      ['Older', ['old']],
    ]);
    expect(groupByDate([chats[1]!], now).map((group) => group.label)).toEqual(['Today']);
  });
});

describe('deleting a folder', () => {
  it.each([
    [{ name: 'Work', count: 1 }, 'Work has 1 chat. Choose what happens next.'],
    [{ name: 'Work', count: 3 }, 'Work has 3 chats. Choose what happens next.'],
    [{ name: 'Work', count: 0 }, 'Work has no chats.'],
    [null, 'This folder will be deleted.'],
  ])('asks about %j', (folder, question) => {
    expect(folderDeletionQuestion(folder)).toBe(question);
  });

  it('offers keeping or deleting the chats and says what happened', () => {
    expect(folderDeletionChoices(3)).toEqual({
      keep: { label: 'Move chats to Unfiled', hint: 'Keep 3 chats and remove the folder.' },
      remove: { label: 'Delete chats', hint: 'Delete 3 chats with the folder. This cannot be undone.' },
    });
    expect(folderDeletionButton(false)).toBe('Delete folder');
    expect(folderDeletionButton(true)).toBe('Delete folder and chats');
    expect(folderDeletedNote('Work', 3, true)).toBe('Work and 3 chats were deleted.');
    expect(folderDeletedNote('Work', 3, false)).toBe('Work was deleted. 3 chats moved to Unfiled.');
    expect(folderDeletedNote('Work', 0, false)).toBe('Work was deleted.');
    expect(folderDeletedNote('  ', 0, true)).toBe('Folder was deleted.');
  });
});
