// Recognising the folders the backend makes for chats.
import { describe, expect, it } from 'vitest';
import { isManagedChatWorkspace } from '../../src/data/managed-chat-workspace';

describe('a managed chat workspace', () => {
  it.each([
    ['/home/u/.local/share/VeskTarn/workspaces/chats/abc', true],
    ['/home/u/.local/share/VeskTarn/workspaces/chats/abc/', true],
    ['C:\\Users\\u\\VeskTarn\\workspaces\\chats\\abc', true],
    ['/home/u/.local/share/VeskTarn/workspaces/chats', false],
    ['/home/u/.local/share/VeskTarn/workspaces/chats/abc/src', false],
    ['/home/u/.local/share/VeskTarn/workspaces/chats/..', false],
    ['/home/u/.local/share/VeskTarn/workspaces/chats/other', false],
    ['/home/u/.local/share/VeskTarn/workspaces/agent', false],
    ['/home/u/projects/chats/abc', false],
    ['', false],
  ])('%s: %s', (path, managed) => {
    expect(isManagedChatWorkspace(path, 'abc')).toBe(managed);
  });
});
