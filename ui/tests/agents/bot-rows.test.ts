// The agents' rows and chat bindings as they are stored and read back after a restart, against a
// real SQLite with the backend's table definitions.
import { beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import type { ChannelBinding } from '../../src/agents/bot-types';
import { useAgentsBackend } from '../support/agents-db';

const { backend, relaunch } = useAgentsBackend();
const store = () => useAgentsStore.getState();
const initial = useAgentsStore.getState();

beforeEach(() => {
  useAgentsStore.setState(initial, true);
  backend.sqlite.run(
    `INSERT INTO sender_groups (id, name, is_builtin)
     VALUES ('anyone', 'Anyone', 1), ('ops', 'Ops', 0), ('family', 'Family', 0)`,
  );
});

const binding = (chat: string, groups: string[]): ChannelBinding => ({
  channel_id: 'tg-main',
  platform: 'telegram',
  chat_id: chat,
  trigger_word: null,
  sender_group_ids: groups,
});
const bindingOf = (id: string) => store().bots.find((bot) => bot.id === id)?.channel_binding;

/** A restart: the backend forgets its agents and the interface reads the rows afresh. */
async function restart() {
  relaunch();
  useAgentsStore.setState(initial, true);
  await store().loadBots();
}

describe('stored chat bindings', () => {
  it('read back each agent with its own binding’s sender groups after a restart', async () => {
    await store().createBot({ name: 'Ops', channel_binding: binding('tg:1', ['ops']) });
    await store().createBot({ name: 'Home', channel_binding: binding('tg:2', ['family', 'ops']) });

    await restart();

    expect(bindingOf('bot-1')).toMatchObject({ chat_id: 'tg:1', sender_group_ids: ['ops'] });
    expect(bindingOf('bot-2')).toMatchObject({ chat_id: 'tg:2', sender_group_ids: ['family', 'ops'] });
  });

  it('a cleared binding is gone from the rows and stays gone after a restart', async () => {
    await store().createBot({ name: 'Ops', channel_binding: binding('tg:1', ['ops']) });

    await store().updateBotConfig('bot-1', { channel_binding: null });
    await restart();

    expect(bindingOf('bot-1')).toBeNull();
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM bot_bindings')).toEqual([{ n: 0 }]);
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM bot_binding_sender_groups')).toEqual([{ n: 0 }]);
  });
});
