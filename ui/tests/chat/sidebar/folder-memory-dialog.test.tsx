// The Folder Memory dialog over SQLite with the backend's tables: suggestions edited, dismissed and
// refreshed when a reconcile adds some; items remembered and forgotten by hand.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createChatFolder, listChatFolders } from '../../../src/data/chat-folders';
import { FolderMemoryDialog } from '../../../src/chat/sidebar/FolderMemoryDialog';
import { FOLDER_INBOX_CHANGED_EVENT } from '../../../src/memory/folder-inbox';
import { useChatBackend } from '../../support/chat-db';
import { TestScreen } from '../../support/dom';

const backend = useChatBackend();
const rows = (sql: string) => backend.sqlite.query(sql);
let screen: TestScreen;
beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => {
  screen.unmount();
  vi.restoreAllMocks();
});

function suggest(folderId: string, id: string, value: string, createdAt: string) {
  backend.sqlite.query(
    `INSERT INTO folder_memory_candidates (id, folder_id, kind, key, value, rationale, created_at)
     VALUES (?, ?, 'decision', NULL, ?, 'Prevents future chats from reopening a settled choice.', ?)`,
    [id, folderId, value, createdAt],
  );
}

async function openDialog() {
  const folder = await createChatFolder({ name: 'Releases' });
  suggest(folder.id, 'c1', 'Release notes live in the docs folder', '2026-01-01T00:00:00.000Z');
  suggest(folder.id, 'c2', 'Tags follow the calendar version scheme', '2026-01-02T00:00:00.000Z');
  const [listed] = await listChatFolders();
  const changed = vi.fn();
  screen.render(<FolderMemoryDialog folder={listed!} onChanged={changed} onClose={() => undefined} />);
  await vi.waitFor(() => expect(screen.text).toContain('2 suggestions wait for review.'));
  return { folderId: folder.id, changed };
}

const suggestions = () =>
  [...screen.container.querySelectorAll('.folder-memory__suggestion')].map((row) => row.textContent);
const row = (id: string) => screen.container.querySelector<HTMLElement>(`[data-candidate-id="${id}"]`)!;
const clickIn = (id: string, label: string) =>
  [...row(id).querySelectorAll('button')].find((button) => button.textContent === label)!.click();

describe('the folder memory inbox', () => {
  it('lists the newest suggestion first with its rationale', async () => {
    await openDialog();
    expect(suggestions()).toEqual(['Tags follow the calendar version scheme', 'Release notes live in the docs folder']);
    expect(row('c1').textContent).toContain('Prevents future chats from reopening a settled choice.');
  });

  it('edits a suggestion, refusing an empty one with "Memory suggestions need content."', async () => {
    await openDialog();
    await screen.settle();
    clickIn('c1', 'Edit');
    await screen.settle();
    screen.type('suggestion-value', '   ');
    screen.click('Save');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[role=alert]')?.textContent).toBe('Memory suggestions need content.'),
    );
    screen.type('suggestion-key', 'Docs');
    screen.type('suggestion-value', 'Release notes live in docs/releases');
    screen.click('Save');
    await vi.waitFor(() => expect(suggestions()).toContain('Docs: Release notes live in docs/releases'));
    expect(screen.container.querySelector('[role=alert]')).toBeNull();
    expect(backend.sqlite.query("SELECT key, value FROM folder_memory_candidates WHERE id = 'c1'")).toEqual([
      { key: 'Docs', value: 'Release notes live in docs/releases' },
    ]);
  });

  it('dismisses a suggestion and tells the sidebar', async () => {
    const { changed } = await openDialog();
    clickIn('c2', 'Dismiss');
    await vi.waitFor(() => expect(screen.text).toContain('1 suggestion waits for review.'));
    expect(suggestions()).toEqual(['Release notes live in the docs folder']);
    expect(changed).toHaveBeenCalled();
    expect(backend.sqlite.query("SELECT status FROM folder_memory_candidates WHERE id = 'c2'")).toEqual([
      { status: 'dismissed' },
    ]);
  });

  it('shows suggestions a reconcile adds while it is open', async () => {
    const { folderId } = await openDialog();
    suggest(folderId, 'c3', 'Hotfixes go out from the release branch', '2026-01-03T00:00:00.000Z');
    window.dispatchEvent(new CustomEvent(FOLDER_INBOX_CHANGED_EVENT, { detail: folderId }));
    await vi.waitFor(() => expect(screen.text).toContain('3 suggestions wait for review.'));
    expect(suggestions()[0]).toBe('Hotfixes go out from the release branch');
  });
});

describe('remembering by hand', () => {
  const remembered = () =>
    [...screen.container.querySelectorAll('.folder-memory__item')].map((item) => item.textContent);

  it('adds an item, refusing an empty one, and forgets it again', async () => {
    await openDialog();
    screen.click('Remember');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[role=alert]')?.textContent).toBe('Add something for this folder to remember.'),
    );
    screen.type('folder-memory-kind', 'constraint');
    screen.type('folder-memory-value', 'Never water the beds at noon');
    screen.click('Remember');
    await vi.waitFor(() => expect(remembered()).toEqual(['Rule: Never water the beds at noon']));
    expect(screen.container.querySelector<HTMLTextAreaElement>('[name=folder-memory-value]')!.value).toBe('');

    screen.click('Forget Rule: Never water the beds at noon');
    await vi.waitFor(() => expect(screen.text).toContain('Nothing remembered for this folder yet.'));
    expect(rows('SELECT revision_reason FROM memory_pack_revisions ORDER BY revision_number')).toEqual([
      { revision_reason: 'add-folder-memory' },
      { revision_reason: 'forget-folder-memory' },
    ]);
  });
});
