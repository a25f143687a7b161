import { describe, expect, it, vi } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import { activateUiItem, type UiItem, type UiItemServices } from '../../src/extensions/contributions/ui-items';
import type { GrantState } from '../../src/extensions/registry/records';
import { visibleItems, windowFacts } from '../../src/extension-items/use-ui-items';
import { recordWith } from './runtime-support';

const granted = (...ids: string[]) => Object.fromEntries(ids.map((id) => [id, 'granted' as GrantState]));

const titleBar = (contributes: object, grants = granted('ui.titleBar'), extra: object = {}) =>
  collectContributions([recordWith(grants, { contributes, ...extra })]).uiItems.titleBar;

describe('collecting window items', () => {
  it('identifies items by extension, place and contribution, ordered by priority then label', () => {
    const items = titleBar({
      titleBarItems: [
        { id: 'b', label: 'Beta', command: 'beta' },
        { id: 'a', label: 'Alpha', command: 'alpha' },
        { id: 'z', title: 'Zed', command: 'zed', priority: 5, badge: 3, disabled: true, disabledReason: 'Not now.' },
      ],
    });
    expect(items.map((item) => item.id)).toEqual(['com.example.notes:titleBar:z', 'com.example.notes:titleBar:a', 'com.example.notes:titleBar:b']);
    expect(items[0]).toMatchObject({ surface: 'titleBar', permission: 'ui.titleBar', badge: '3', disabled: true, disabledReason: 'Not now.' });
  });

  it.each([
    [
      'without the place permission',
      { titleBarItems: [{ id: 'a', label: 'A', command: 'a' }] },
      { 'ui.titleBar': 'denied' },
      { permissions: [{ id: 'ui.titleBar', required: false, reason: 'Items.' }] },
    ],
    ['without a title or label', { titleBarItems: [{ id: 'a', command: 'a' }] }, granted('ui.titleBar'), {}],
    ['hidden', { titleBarItems: [{ id: 'a', label: 'A', command: 'a', hidden: true }] }, granted('ui.titleBar'), {}],
    ['with a command but no entry', { titleBarItems: [{ id: 'a', label: 'A', command: 'a' }] }, granted('ui.titleBar'), { entry: undefined }],
    ['with neither a command nor a view', { titleBarItems: [{ id: 'a', label: 'A' }] }, granted('ui.titleBar'), {}],
  ])('leaves an item out %s', (_case, contributes, grants, extra) => {
    expect(titleBar(contributes, grants as Record<string, GrantState>, extra)).toEqual([]);
  });

  it.each([
    ['known words', { tone: 'warning', placement: 'message.before', size: 'wide' }, { tone: 'warning', placement: 'message.before', size: 'wide' }],
    [
      'card texts',
      { summary: ' 3 sources ', detail: 'From notes.', actionLabel: 'Open' },
      { summary: '3 sources', detail: 'From notes.', actionLabel: 'Open' },
    ],
  ])('keeps an item\'s %s from its entry', (_case, fields, kept) => {
    const [item] = titleBar({ titleBarItems: [{ id: 'a', label: 'A', command: 'a', ...fields }] });
    const shown = ['tone', 'placement', 'size', 'summary', 'detail', 'actionLabel'] as const;
    expect(Object.fromEntries(shown.filter((key) => item![key] !== undefined).map((key) => [key, item![key]]))).toEqual(kept);
  });

  it('places each list in its own place and drops everything of a disabled extension', () => {
    const contributes = { statusBarPills: [{ id: 's', label: 'S', command: 's' }], toolboxItems: [{ id: 't', label: 'T', entry: 'view.js' }] };
    const record = recordWith(granted('ui.statusBar', 'ui.toolbox'), { contributes });
    const places = collectContributions([record]).uiItems;
    expect(places.statusBar.map((item) => item.id)).toEqual(['com.example.notes:statusBar:s']);
    expect(places.toolbox.map((item) => item.entry)).toEqual(['view.js']);
    expect(collectContributions([{ ...record, enabled: false }]).uiItems.statusBar).toEqual([]);
  });

  it('shows only the items whose visibility holds in the window', () => {
    const items = titleBar({
      titleBarItems: [
        { id: 'always', label: 'Always', command: 'a' },
        { id: 'chat', label: 'In a chat', command: 'c', when: 'chat.active' },
        { id: 'draft', label: 'With a draft', command: 'd', when: 'composer.hasText' },
      ],
    });
    const shown = (chat: Parameters<typeof windowFacts>[0], draft: string) =>
      visibleItems(items, windowFacts(chat, draft)).map((item) => item.contributionId);
    expect(shown(null, '')).toEqual(['always']);
    expect(shown({ lastRole: null, messageCount: 0 }, '')).toEqual(['always', 'chat']);
    expect(shown({ lastRole: 'user', messageCount: 1 }, 'hello')).toEqual(['always', 'chat', 'draft']);
  });
});

function services(answer: () => Promise<unknown>) {
  return {
    invoke: vi.fn(answer),
    handleAnswer: vi.fn(async () => undefined),
    openView: vi.fn(),
    recordFailure: vi.fn(),
    showError: vi.fn(),
  } satisfies UiItemServices;
}

describe('clicking a window item', () => {
  const [item] = titleBar({ titleBarItems: [{ id: 'sum', label: 'Summarise', command: 'summarise' }] }) as [UiItem];

  it('runs the command with its source and hands the answer on', async () => {
    const calls = services(async () => 'Done.');
    await activateUiItem(item, { chatId: 'c1' }, calls);
    expect(calls.invoke).toHaveBeenCalledWith('com.example.notes', 'summarise', [
      { chatId: 'c1', source: 'surface', surface: 'titleBar', contributionId: 'sum', command: 'summarise', context: { chatId: 'c1' } },
    ]);
    expect(calls.handleAnswer).toHaveBeenCalledWith(item, 'Done.');
  });

  it('does nothing while disabled', async () => {
    const calls = services(async () => 'Done.');
    await activateUiItem({ ...item, disabled: true }, {}, calls);
    expect(calls.invoke).not.toHaveBeenCalled();
  });

  it('records a failing command and shows its error', async () => {
    const calls = services(async () => {
      throw new Error('Extension action requires ui.drawer.');
    });
    await activateUiItem(item, {}, calls);
    expect(calls.recordFailure).toHaveBeenCalledWith('com.example.notes', 'Extension command failed.', {
      command: 'summarise',
      contribution: 'sum',
      error: 'Extension action requires ui.drawer.',
    });
    expect(calls.showError).toHaveBeenCalledWith(item, 'Extension action requires ui.drawer.');
    expect(calls.handleAnswer).not.toHaveBeenCalled();
  });

  it('opens the full view of an item with a view and no command', async () => {
    const [view] = titleBar({ titleBarItems: [{ id: 'board', title: 'Board', entry: 'board.js' }] }) as [UiItem];
    const calls = services(async () => null);
    await activateUiItem(view, { focus: 1 }, calls);
    expect(calls.openView).toHaveBeenCalledWith(view, { id: 'board', title: 'Board', entry: 'board.js', context: { focus: 1 } });
    expect(calls.invoke).not.toHaveBeenCalled();
  });
});
