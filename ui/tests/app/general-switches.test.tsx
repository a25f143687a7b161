// The general settings' switches for features that only read their setting: turned on in the
// section, each is stored and the feature behind it follows: the chat list groups by date, the
// turn's system prompt gains the Rideruv Adur section, and the timed chat-history index refresh
// runs.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runChatSessionTurn } from '../../src/agent/session/session-turn';
import { GeneralSettings } from '../../src/app/settings/GeneralSettings';
import { ChatList } from '../../src/chat/sidebar/ChatList';
import type { ChatRowActions } from '../../src/chat/sidebar/ChatRow';
import { useOpenDateGroups } from '../../src/chat/sidebar/use-open-date-groups';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { getSetting } from '../../src/data/settings';
import { useSettingsStore } from '../../src/data/settings-store';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, IDLE_TIMEOUT_MS } from '../../src/tasks/history-index-refresh';
import { useHistoryIndexRefresh } from '../../src/tasks/runner-mount';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

const backend = useChatBackend();
let screen: TestScreen;

beforeEach(async () => {
  vi.stubGlobal('matchMedia', (query: string) => ({
    media: query,
    matches: false,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
  await useSettingsStore.getState().loadSettings();
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function stored(key: string): unknown {
  const [row] = backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key]);
  return row ? JSON.parse(String(row.value)) : undefined;
}

/** Clicks the switch as a user does and lets the store write it. */
async function turnOn(key: string, settle = () => screen.settle()) {
  const input = screen.container.querySelector<HTMLInputElement>(`input[name="${key}"]`);
  if (!input) throw new Error(`No switch "${key}"`);
  expect(input.checked).toBe(false);
  act(() => input.click());
  await settle();
  expect(input.checked).toBe(true);
  expect(stored(key)).toBe(true);
}

const noActions: ChatRowActions = {
  open: () => undefined,
  rename: () => undefined,
  togglePin: () => undefined,
  exportChat: () => undefined,
  findRelated: () => undefined,
  remove: () => undefined,
};

function RecentChats() {
  const dateGroups = useOpenDateGroups();
  const chats = useConversationsStore((state) => state.conversations);
  return (
    <ChatList
      list="recents"
      chats={chats}
      empty="No recent chats"
      activeId={null}
      actions={noActions}
      dateGroups={dateGroups}
      pinnedFlash={false}
    />
  );
}

function HistoryIndexRefresh() {
  useHistoryIndexRefresh(true);
  return null;
}

describe('the general settings switches', () => {
  it('"Group chats by date" groups the chat list under Today and Older', async () => {
    const today = await createConversation({ title: 'Seed order' });
    await createConversation({ id: 'old', title: 'First allotment year' });
    backend.sqlite.run("UPDATE conversations SET updated_at = '2020-03-01T09:00:00.000Z' WHERE id = 'old'");
    await useConversationsStore.getState().loadConversations();
    screen.render(
      <>
        <GeneralSettings />
        <div className="recent-chats">
          <RecentChats />
        </div>
      </>,
    );
    const rowsOf = (section: Element) =>
      [...section.querySelectorAll<HTMLElement>('[data-conversation-id]')].map((row) => row.dataset.conversationId);
    const groups = () =>
      [...screen.container.querySelectorAll('.recent-chats section')].map((section) => [
        section.getAttribute('aria-label'),
        rowsOf(section),
      ]);
    expect(groups()).toEqual([]);

    await turnOn('sidebar_group_chats_by_date');
    expect(groups()).toEqual([
      ['Today', [today.id]],
      ['Older', ['old']],
    ]);
  });

  it('"Rideruv Adur" adds its section to the system prompt of the next turn', async () => {
    const provider = testProvider('p1');
    const turnPrompt = async () => {
      const chat = await createConversation({ providerId: provider.id, model: 'test-model' });
      const adapter = new ScriptedAdapter([[text('Done'), done()]]);
      const deps = sessionTurnDeps({ [provider.id]: adapter });
      deps.getSetting = getSetting;
      await runChatSessionTurn(
        {
          conversationId: chat.id,
          content: 'Hello',
          model: 'test-model',
          providerConfig: provider,
          availableProviders: [provider],
          requestPermission: async () => 'allow',
        },
        deps,
      );
      return adapter.requests[0]!.systemPrompt ?? '';
    };
    screen.render(<GeneralSettings />);
    expect(await turnPrompt()).not.toContain('## Rideruv Adur');

    await turnOn('caveman_talk_enabled');
    expect(await turnPrompt()).toContain(
      '## Rideruv Adur\n- On request, switch to very terse replies: triggers include "caveman mode"',
    );
  });

  it('"Background chat indexing" lets the timed check refresh the chat-history index', async () => {
    backend.commands.set('semantic_history_search_freshness', () => ({
      installed: true,
      totalConversations: 4,
      pendingConversations: 2,
      lastIndexedAt: null,
    }));
    backend.commands.set('control_managed_service', () => ({ service: null }));
    // The clock moves with the timers, so the click's activity is minutes old by the next check.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const wait = (ms: number) =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
      });
    screen.render(
      <>
        <GeneralSettings />
        <HistoryIndexRefresh />
      </>,
    );
    await wait(FIRST_CHECK_MS + IDLE_TIMEOUT_MS);
    expect(backend.callsOf('semantic_history_search_freshness')).toEqual([]);

    await turnOn('semantic_search_background_updates_enabled', () => wait(0));
    await wait(CHECK_EVERY_MS + IDLE_TIMEOUT_MS);
    expect(backend.callsOf('semantic_history_search_freshness')).toHaveLength(1);
    expect(backend.callsOf('control_managed_service')).toEqual([
      { serviceId: 'semantic-search', action: 'update' },
    ]);
  });
});
