// The chat list of the sidebar.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConversationSidebar } from '../../src/chat/ConversationSidebar';
import { useConversationsStore } from '../../src/data/conversations-store';
import { TestScreen } from '../support/dom';

vi.mock('../../src/agent/chat-runtime', () => ({
  chatRuntime: () => ({
    newConversation: async () => undefined,
    openConversation: async () => undefined,
    deleteConversation: async () => undefined,
  }),
}));

vi.mock('../../src/data/chat-folders', () => ({
  listChatFolders: async () => [],
  createChatFolder: async () => undefined,
}));

vi.mock('../../src/data/settings', () => ({
  getSetting: async () => null,
  setSetting: async () => undefined,
}));

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => screen.unmount());

const TITLE = 'Planning the spring trip to the coast with the family';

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
});
