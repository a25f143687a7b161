// The chat's Memory drawer and a message's "Keep in memory", over SQLite with the backend's tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { KeepInMemoryButton } from '../../src/memory/KeepInMemoryButton';
import { createMemoryPack } from '../../src/memory/memory-packs';
import { attachPackToOwner } from '../../src/memory/memory-mounts';
import { SAVE_FAILED } from '../../src/memory/SaveToMemory';
import { WorkingBriefPanel } from '../../src/memory/WorkingBriefPanel';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => {
  screen.unmount();
  vi.restoreAllMocks();
});

async function chatWithBrief(state: unknown) {
  const conversation = await createConversation({});
  backend.sqlite.query(
    'INSERT INTO working_briefs (id, conversation_id, state_json, dirty) VALUES ($1, $2, $3, 1)',
    ['b1', conversation.id, JSON.stringify(state)],
  );
  return conversation.id;
}

describe('the Memory drawer', () => {
  it('shows the brief of the open conversation with its pending update', async () => {
    const id = await chatWithBrief({
      summary: 'Launch planning.',
      facts: [{ key: 'Region', value: 'eu-west' }],
      open_questions: [{ title: 'Who signs off?' }],
    });
    screen.render(<WorkingBriefPanel conversationId={id} />);
    screen.click('Memory');
    await vi.waitFor(() => expect(screen.text).toContain('Launch planning.'));
    expect(screen.text).toContain('Update pending');
    expect(screen.container.querySelector('[aria-label=Facts] li')?.textContent).toBe('Region: eu-west (current)');
    expect(screen.container.querySelector('[aria-label="Open Questions"] li')?.textContent).toBe('Who signs off? (open)');
  });

  it('says there is no brief yet, and "Failed to refresh memory." when no model can reconcile it', async () => {
    const conversation = await createConversation({});
    await createMessageAtNextSequence({ id: 'u1', conversationId: conversation.id, role: 'user', content: 'Plan the launch' });
    screen.render(<WorkingBriefPanel conversationId={conversation.id} />);
    screen.click('Memory');
    await screen.settle();
    expect(screen.text).toContain('No working brief yet.');
    screen.click('Refresh');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[role=alert]')?.textContent).toBe('Failed to refresh memory.'),
    );
  });
});

describe('saving the brief from the Memory drawer', () => {
  it('names the linked pack with its unsaved changes, and says "Memory pack save failed" without a model', async () => {
    backend.sqlite.run('CREATE VIRTUAL TABLE IF NOT EXISTS memory_pack_fts USING fts5(title, summary, tags, content_text)');
    const pack = await createMemoryPack('Launch notes', { durable_summary: 'Launch.' }, { reason: 'save-to-memory' });
    const id = await chatWithBrief({ summary: 'Launch planning.' });
    backend.sqlite.run(`UPDATE working_briefs SET linked_pack_id = '${pack.id}'`);
    screen.render(<WorkingBriefPanel conversationId={id} />);
    screen.click('Memory');
    await vi.waitFor(() => expect(screen.text).toContain('Saved to Launch notes · Unsaved changes'));
    const before = backend.sqlite.query('SELECT id FROM memory_pack_revisions');
    screen.click('Save to Memory');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('.working-brief__save [role=status]')?.textContent).toBe(SAVE_FAILED),
    );
    expect(SAVE_FAILED).toBe('Memory pack save failed');
    expect(backend.sqlite.query('SELECT id FROM memory_pack_revisions')).toEqual(before);
  });
});

describe('choosing the packs of a conversation in the Memory drawer', () => {
  it('mounts the chosen packs, unmounts the dropped one and reconciles once with "memory-selection-updated"', async () => {
    backend.sqlite.run('CREATE VIRTUAL TABLE IF NOT EXISTS memory_pack_fts USING fts5(title, summary, tags, content_text)');
    const id = await chatWithBrief({ summary: 'Trip planning.' });
    const trip = await createMemoryPack('Trip', { durable_summary: 'Lisbon.' }, { reason: 'save-to-memory' });
    const budget = await createMemoryPack('Budget', { durable_summary: 'Cheap.' }, { reason: 'save-to-memory' });
    const food = await createMemoryPack('Food', { durable_summary: 'Fish.' }, { reason: 'save-to-memory' });
    await attachPackToOwner('conversation', id, budget.id);
    screen.render(<WorkingBriefPanel conversationId={id} />);
    screen.click('Memory');
    const box = (packId: string) => screen.container.querySelector<HTMLInputElement>(`[name="pack-${packId}"]`)!;
    await vi.waitFor(() => expect(box(budget.id).checked).toBe(true));
    expect(box(trip.id).checked).toBe(false);

    act(() => box(trip.id).click());
    act(() => box(food.id).click());
    act(() => box(budget.id).click());
    screen.click('Save Packs');
    const mounted = () =>
      backend.sqlite.query("SELECT pack_id FROM memory_mounts WHERE owner_type = 'conversation'").map((row) => row.pack_id);
    await vi.waitFor(() => expect(mounted().sort()).toEqual([trip.id, food.id].sort()));
    expect(backend.sqlite.query('SELECT priority, reason_json FROM memory_reconciler_jobs')).toEqual([
      { priority: 100, reason_json: '["memory-selection-updated"]' },
    ]);
  });
});

describe('keeping a message', () => {
  it('says "Failed to keep message in memory." with why for a message that is gone, and can be tried again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const conversation = await createConversation({});
    screen.render(<KeepInMemoryButton conversationId={conversation.id} messageId="gone" kept={false} />);
    screen.click('Keep in memory');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[role=alert]')?.textContent).toBe(
        'Failed to keep message in memory. Message not found.',
      ),
    );
    const button = screen.button('Keep in memory');
    expect(button.getAttribute('aria-pressed')).toBe('false');
    expect(button.disabled).toBe(false);
  });
});
