// The Memory Bank's mounts of a pack, over SQLite with the backend's tables: where it is mounted,
// mounting it on owners of each kind, unmounting, and the reconcile a conversation gets.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { createMemoryPack } from '../../src/memory/memory-packs';
import { PackMounts } from '../../src/memory/PackMounts';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;
beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  screen = new TestScreen();
  backend.commands.set('list_bots', () => [{ id: 'bot-1', workspace_path: '/home/u/helper' }]);
});
afterEach(() => screen.unmount());

const mountRows = () => backend.sqlite.query('SELECT owner_type, owner_id FROM memory_mounts ORDER BY owner_type');
const owners = () => [...screen.container.querySelectorAll('[name=mount-owner] option')].map((option) => option.textContent);

describe('the mounts of a pack', () => {
  it('mounts on a conversation, a folder and an agent, and unmounts again', async () => {
    const chat = await createConversation({ title: 'Trip chat' });
    backend.sqlite.run(`INSERT INTO working_briefs (id, conversation_id) VALUES ('b1', '${chat.id}')`);
    backend.sqlite.run("INSERT INTO chat_folders (id, name) VALUES ('f1', 'Travel')");
    const pack = await createMemoryPack('Trip', { durable_summary: 'Lisbon.' }, { reason: 'save-to-memory' });
    screen.render(<PackMounts packId={pack.id} archived={false} />);
    await vi.waitFor(() => expect(screen.text).toContain('Not mounted anywhere.'));
    await vi.waitFor(() => expect(owners()).toEqual(['Choose…', 'Trip chat']));

    screen.type('mount-owner', chat.id);
    screen.click('Mount');
    await vi.waitFor(() => expect(screen.text).toContain('Conversation: Trip chat'));
    expect(owners()).toEqual(['Choose…']);
    expect(backend.sqlite.query('SELECT priority, reason_json FROM memory_reconciler_jobs')).toEqual([
      { priority: 100, reason_json: '["memory-attach"]' },
    ]);

    screen.type('mount-kind', 'folder');
    await vi.waitFor(() => expect(owners()).toEqual(['Choose…', 'Travel']));
    screen.type('mount-owner', 'f1');
    screen.click('Mount');
    await vi.waitFor(() => expect(screen.text).toContain('Chat folder: Travel'));
    screen.type('mount-kind', 'bot');
    await vi.waitFor(() => expect(owners()).toEqual(['Choose…', 'helper']));
    screen.type('mount-owner', 'bot-1');
    screen.click('Mount');
    await vi.waitFor(() => expect(screen.text).toContain('Agent: helper'));
    expect(mountRows()).toEqual([
      { owner_type: 'bot', owner_id: 'bot-1' },
      { owner_type: 'conversation', owner_id: chat.id },
      { owner_type: 'folder', owner_id: 'f1' },
    ]);

    const unmount = screen.container.querySelector<HTMLButtonElement>(`[data-owner="conversation:${chat.id}"] button`)!;
    unmount.click();
    await vi.waitFor(() => expect(screen.text).not.toContain('Conversation: Trip chat'));
    expect(mountRows().map((row) => row.owner_type)).toEqual(['bot', 'folder']);
    expect(backend.sqlite.query('SELECT reason_json FROM memory_reconciler_jobs')).toEqual([
      { reason_json: '["memory-attach","memory-detach"]' },
    ]);
  });

  it('offers agents by their saved names, a private workspace’s agent too', async () => {
    backend.commands.set('list_bots', () => [
      { id: 'bot-1', workspace_path: '/home/u/helper' },
      { id: 'bot-2', workspace_path: '/data/agents/bot-2' },
    ]);
    backend.sqlite.run("INSERT INTO bots (id, name) VALUES ('bot-2', 'Night Scout')");
    const pack = await createMemoryPack('Trip', { durable_summary: 'Lisbon.' }, { reason: 'save-to-memory' });
    screen.render(<PackMounts packId={pack.id} archived={false} />);
    await vi.waitFor(() => expect(screen.text).toContain('Not mounted anywhere.'));
    screen.type('mount-kind', 'bot');
    await vi.waitFor(() => expect(owners()).toEqual(['Choose…', 'helper', 'Night Scout']));
  });

  it('shows the store’s refusal and mounts nothing, and an archived pack offers no mounting', async () => {
    const chat = await createConversation({ title: 'Trip chat' });
    const pack = await createMemoryPack('Trip', { durable_summary: 'Lisbon.' }, { reason: 'save-to-memory' });
    screen.render(<PackMounts packId={pack.id} archived={false} />);
    await vi.waitFor(() => expect(owners()).toEqual(['Choose…', 'Trip chat']));
    screen.type('mount-owner', chat.id);
    backend.sqlite.run(`DELETE FROM conversations WHERE id = '${chat.id}'`);
    screen.click('Mount');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[role=alert]')?.textContent).toBe(`Conversation ${chat.id} was not found.`),
    );
    expect(mountRows()).toEqual([]);

    screen.unmount();
    screen = new TestScreen();
    screen.render(<PackMounts packId={pack.id} archived />);
    await vi.waitFor(() => expect(screen.text).toContain('Not mounted anywhere.'));
    expect(screen.container.querySelector('form')).toBeNull();
  });
});
