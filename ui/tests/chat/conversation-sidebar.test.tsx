// The chat list of the sidebar.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConversationSidebar } from '../../src/chat/ConversationSidebar';
import type { Conversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { TestScreen } from '../support/dom';

const backend = vi.hoisted(() => ({
  folders: [] as unknown[],
  updateChatFolder: vi.fn(async () => undefined),
  hits: [] as unknown[],
  searches: 0,
  newConversation: vi.fn(async () => undefined),
  openBotLocalChat: vi.fn(async () => undefined),
}));

vi.mock('../../src/agents/agent-chats', () => ({
  handoffCandidates: () => [{ id: 'bot-1', workspace_path: '/home/a/scout' }],
  openBotLocalChat: backend.openBotLocalChat,
}));

vi.mock('../../src/agent/chat-runtime', () => ({
  chatRuntime: () => ({
    newConversation: backend.newConversation,
    openConversation: async () => undefined,
    deleteConversation: async () => undefined,
  }),
}));

vi.mock('../../src/data/chat-folders', () => ({
  listChatFolders: async () => backend.folders,
  createChatFolder: async () => undefined,
  updateChatFolder: backend.updateChatFolder,
}));

vi.mock('../../src/data/chat-history', () => ({
  searchChatHistory: async () => {
    backend.searches += 1;
    return backend.hits;
  },
}));

vi.mock('../../src/data/settings', () => ({
  getSetting: async () => null,
  setSetting: async () => undefined,
}));

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
  backend.folders = [];
  backend.hits = [];
  backend.searches = 0;
  backend.updateChatFolder.mockClear();
  backend.newConversation.mockClear();
  backend.openBotLocalChat.mockClear();
  useConversationsStore.getState().selectFolder(null);
});

afterEach(() => screen.unmount());

const TITLE = 'Planning the spring trip to the coast with the family';

function storedChat(id: string, title: string, extra: Partial<Conversation> = {}): Conversation {
  return {
    id,
    title,
    workspacePath: null,
    directoryAccess: [],
    providerId: null,
    model: null,
    workingStyle: null,
    folderId: null,
    botId: null,
    sessionId: null,
    sessionKind: null,
    sessionScopeKey: null,
    sessionBotId: null,
    pinnedAt: null,
    createdAt: '2026-12-18T00:00:00.000Z',
    updatedAt: '2026-12-18T00:00:00.000Z',
    messageCount: 2,
    ...extra,
  };
}

const folder = {
  id: 'f1',
  parentId: null,
  name: 'Garden',
  learningEnabled: true,
  defaultPackId: null,
  sortOrder: 0,
  createdAt: '2026-12-18T00:00:00.000Z',
  updatedAt: '2026-12-18T00:00:00.000Z',
  conversationCount: 0,
  pendingCandidateCount: 0,
};

const hitOf = (conversationId: string) => ({
  conversationId,
  conversationTitle: 'as found',
  snippet: `snippet of ${conversationId}`,
  messageId: `${conversationId}-m`,
});

function dispatchKey(element: Element, key: string) {
  act(() => {
    element.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  });
}

async function searchFor(text: string) {
  screen.click('Search');
  screen.type('sidebar-search', text);
  await screen.settle(400);
}

describe('the chat list', () => {
  it('offers each chat’s whole title as its tooltip', () => {
    useConversationsStore.setState({
      conversations: [
        {
          id: 'c1',
          title: TITLE,
          workspacePath: null,
          directoryAccess: [],
          providerId: null,
          model: null,
          workingStyle: null,
          folderId: null,
          botId: null,
          sessionId: null,
          sessionKind: null,
          sessionScopeKey: null,
          sessionBotId: null,
          pinnedAt: null,
          createdAt: '2026-12-18T00:00:00.000Z',
          updatedAt: '2026-12-18T00:00:00.000Z',
          messageCount: 2,
        },
      ],
      activeConversationId: 'c1',
    });
    screen.render(<ConversationSidebar />);
    const items = screen.container.querySelectorAll('[data-conversation-id=c1]');
    // Once among the recent chats and once among the unfiled ones.
    expect(items).toHaveLength(2);
    for (const item of items) {
      expect(item.textContent).toBe(TITLE);
      expect(item.getAttribute('title')).toBe(TITLE);
    }
  });

  it('renames a folder in place on a double click: Enter saves the trimmed name, Escape cancels', async () => {
    backend.folders = [folder];
    useConversationsStore.setState({ conversations: [], activeConversationId: null });
    screen.render(<ConversationSidebar />);
    await screen.settle();
    expect(screen.text).toContain('0 · learning');

    act(() => screen.button('Garden').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    screen.type('folder-rename', '  Allotment  ');
    dispatchKey(screen.container.querySelector('[name=folder-rename]')!, 'Enter');
    expect(backend.updateChatFolder).toHaveBeenCalledTimes(1);
    expect(backend.updateChatFolder).toHaveBeenCalledWith({ id: 'f1', name: 'Allotment' });
    expect(screen.container.querySelector('[name=folder-rename]')).toBeNull();

    screen.click('Garden menu');
    screen.click('Rename');
    screen.type('folder-rename', 'Something else');
    dispatchKey(screen.container.querySelector('[name=folder-rename]')!, 'Escape');
    expect(backend.updateChatFolder).toHaveBeenCalledTimes(1);
    expect(screen.container.querySelector('[name=folder-rename]')).toBeNull();
  });

  it('keeps the search results current as found chats are renamed, unpinned or deleted', async () => {
    const pinned = '2026-12-18T01:00:00.000Z';
    useConversationsStore.setState({
      conversations: [storedChat('a', 'Tomatoes', { pinnedAt: pinned }), storedChat('b', 'Beans', { pinnedAt: pinned })],
      activeConversationId: null,
    });
    backend.hits = [hitOf('a'), hitOf('b')];
    screen.render(<ConversationSidebar />);
    await searchFor('plant');
    screen.click('Pinned');
    await screen.settle(300);
    const found = () =>
      [...screen.container.querySelectorAll('[data-hit-conversation-id]')].map((row) => row.textContent);
    expect(found()).toEqual(['Tomatoessnippet of a', 'Beanssnippet of b']);
    const searches = backend.searches;

    act(() => {
      useConversationsStore.setState({
        conversations: [storedChat('a', 'Tomato beds', { pinnedAt: pinned }), storedChat('b', 'Beans')],
      });
    });
    expect(found()).toEqual(['Tomato bedssnippet of a']);
    act(() => {
      useConversationsStore.setState({ conversations: [storedChat('b', 'Beans')] });
    });
    expect(screen.text).toContain('No text matches.');
    expect(backend.searches).toBe(searches);
  });

  it('says when the search used only part of a long query', async () => {
    const shortened = 'The search used only the first 256 words of the query, each cut to 1,000 characters.';
    useConversationsStore.setState({ conversations: [storedChat('a', 'Garden plan')], activeConversationId: null });
    screen.render(<ConversationSidebar />);
    await searchFor('garden plan');
    expect(screen.text).not.toContain(shortened);
    screen.type('sidebar-search', Array.from({ length: 257 }, (_, i) => `w${i}`).join(' '));
    await screen.settle(400);
    expect(screen.text).toContain(shortened);
  });

  it('remembers collapsing a section during a search for that query only', async () => {
    useConversationsStore.setState({ conversations: [storedChat('a', 'Garden plan')], activeConversationId: null });
    screen.render(<ConversationSidebar />);
    await searchFor('garden');
    const unfiledOpen = () => screen.container.querySelector('[aria-label=Unfiled] > h2 > button')!.getAttribute('aria-expanded');
    expect(unfiledOpen()).toBe('true');
    act(() => screen.container.querySelector<HTMLButtonElement>('[aria-label=Unfiled] > h2 > button')!.click());
    expect(unfiledOpen()).toBe('false');
    screen.type('sidebar-search', 'garden plan');
    await screen.settle(400);
    expect(unfiledOpen()).toBe('true');
  });

  it('starts a chat or an agent chat in a folder from its menu', async () => {
    backend.folders = [folder];
    useConversationsStore.setState({ conversations: [], activeConversationId: null });
    screen.render(<ConversationSidebar />);
    await screen.settle();
    screen.click('Garden menu');
    screen.click('New chat with scout');
    await screen.settle();
    expect(backend.openBotLocalChat).toHaveBeenCalledWith('bot-1', true, 'f1');
    expect(screen.container.querySelector('[role=menu]')).toBeNull();

    screen.click('Garden menu');
    const menuItem = [...screen.container.querySelectorAll<HTMLButtonElement>('[role=menu] button')].find(
      (button) => button.textContent === 'New chat',
    );
    act(() => menuItem!.click());
    await screen.settle();
    expect(backend.newConversation).toHaveBeenCalledWith({ folderId: 'f1' });
    // The folder stays selected: the sidebar's own "New chat" starts there too.
    screen.click('New chat');
    await screen.settle();
    expect(backend.newConversation).toHaveBeenLastCalledWith({ folderId: 'f1' });
    expect(backend.newConversation).toHaveBeenCalledTimes(2);
  });
});
