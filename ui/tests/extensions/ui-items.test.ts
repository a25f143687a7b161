import { describe, expect, it, vi } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import { activateUiItem, type UiItem, type UiItemServices } from '../../src/extensions/contributions/ui-items';
import type { GrantState } from '../../src/extension-records/records';
import { visibleItems, windowFacts } from '../../src/extension-items/use-ui-items';
import { openItemView } from '../../src/surface-slots/window-surfaces';
import { closeUi, endLoading, useSurfaceStore } from '../../src/surface-slots/surface-store';
import { deferred } from '../support/async';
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
    endLoading: vi.fn(),
    closeView: vi.fn(),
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

describe('an item with a command and a view', () => {
  const grants = granted('ui.workspace', 'ui.fullView', 'ui.titleBar');
  const contributes = {
    workspaceItems: [{ id: 'board', title: 'Board', command: 'prepare', entry: 'board.js' }],
    fullViews: [{ id: 'report', title: 'Report', command: 'prepare', entry: 'report.js' }],
    titleBarItems: [{ id: 'peek', title: 'Peek', command: 'prepare', entry: 'peek.js' }],
  };
  const record = recordWith(grants, { contributes });
  const places = collectContributions([record]).uiItems;
  const open = () => useSurfaceStore.getState().slots.fullView;

  // The window's services on the real full-view slot; each opening's result is kept.
  function windowServices(command: Promise<unknown>) {
    const results: Promise<unknown>[] = [];
    const calls = {
      ...services(() => command),
      openView: vi.fn((_item: UiItem, request: Record<string, unknown>) => void results.push(openItemView(record, request))),
      endLoading: (item: UiItem, viewId: string) => endLoading('fullView', viewId, item.extensionId),
      closeView: (item: UiItem, viewId: string, result: Record<string, unknown>) => void closeUi('fullView', { id: viewId, extensionId: item.extensionId, result }),
    } satisfies UiItemServices;
    return { calls, results };
  }

  it.each([
    ['workspace', places.workspace[0]!, 'board.js'],
    ['full view', places.fullView[0]!, 'report.js'],
  ])('a %s item shows its view loading while the command runs, then the view', async (_place, item, entry) => {
    const command = deferred<unknown>();
    const { calls } = windowServices(command.promise);
    const activation = activateUiItem(item, { focus: 1 }, calls);
    await vi.waitFor(() => expect(open()?.request).toMatchObject({ id: item.contributionId, entry, loading: true, context: { focus: 1 } }));
    expect(calls.invoke).toHaveBeenCalledTimes(1);

    command.resolve('Ready.');
    await activation;
    expect(open()?.request.loading).toBeUndefined();
    expect(open()?.request.entry).toBe(entry);
    expect(calls.handleAnswer).toHaveBeenCalledWith(item, 'Ready.');
    closeUi('fullView', { id: item.contributionId });
  });

  it('closes the loading view with open_failed when the command fails, and shows the error', async () => {
    const command = deferred<unknown>();
    const { calls, results } = windowServices(command.promise);
    const activation = activateUiItem(places.workspace[0]!, {}, calls);
    await vi.waitFor(() => expect(open()?.request.loading).toBe(true));
    command.reject(new Error('The board folder is missing.'));
    await activation;
    expect(open()).toBeNull();
    await expect(results[0]).resolves.toEqual({ dismissed: true, reason: 'open_failed' });
    expect(calls.showError).toHaveBeenCalledWith(places.workspace[0], 'The board folder is missing.');
    expect(calls.handleAnswer).not.toHaveBeenCalled();
  });

  it('a second activation while the command runs only opens that view again', async () => {
    const item = places.workspace[0]!;
    const command = deferred<unknown>();
    const { calls } = windowServices(command.promise);
    const first = activateUiItem(item, {}, calls);
    await vi.waitFor(() => expect(open()?.request.loading).toBe(true));
    // The user leaves the view; clicking again brings it back, still loading, without a second run.
    closeUi('fullView', { id: 'board' });
    expect(open()).toBeNull();
    await activateUiItem(item, {}, calls);
    expect(open()?.request).toMatchObject({ id: 'board', loading: true });
    expect(calls.invoke).toHaveBeenCalledTimes(1);

    command.resolve(null);
    await first;
    expect(open()?.request.loading).toBeUndefined();
    // Once done, a click runs the command again.
    const again = windowServices(Promise.resolve(null)).calls;
    await activateUiItem(item, {}, again);
    expect(again.invoke).toHaveBeenCalledTimes(1);
    closeUi('fullView', { id: 'board' });
  });

  it('a view that cannot open shows why and leaves the item ready for the next click', async () => {
    const item = places.fullView[0]!;
    const calls = { ...services(async () => null), openView: vi.fn(async () => Promise.reject(new Error('UI surface context must be JSON.'))) };
    await activateUiItem(item, {}, calls);
    expect(calls.showError).toHaveBeenCalledWith(item, 'UI surface context must be JSON.');
    expect(calls.invoke).not.toHaveBeenCalled();
    await activateUiItem(item, {}, calls);
    expect(calls.openView).toHaveBeenCalledTimes(2);
    expect(calls.openView).toHaveBeenLastCalledWith(item, expect.objectContaining({ loading: true }));
  });

  it('an item elsewhere with a command runs it without opening its view', async () => {
    const { calls } = windowServices(Promise.resolve('Peeked.'));
    await activateUiItem(places.titleBar[0]!, {}, calls);
    expect(calls.openView).not.toHaveBeenCalled();
    expect(open()).toBeNull();
    expect(calls.handleAnswer).toHaveBeenCalledWith(places.titleBar[0], 'Peeked.');
  });
});
