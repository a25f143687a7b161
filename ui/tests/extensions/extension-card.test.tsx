// One installed extension's card: its permissions by what they allow, and a removal that asks first.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { type CardActions, ExtensionCard } from '../../src/extensions/ExtensionCard';
import { appSettings } from '../../src/extensions/runtime/app-settings';
import { appendLog } from '../../src/extensions/runtime/extension-log';
import { TestScreen } from '../support/dom';
import { useChatBackend } from '../support/chat-db';
import { recordWith } from './runtime-support';

useChatBackend();
let screen: TestScreen;
const actions: CardActions = { decide: vi.fn(), setEnabled: vi.fn(), remove: vi.fn(), sign: vi.fn(), rate: vi.fn() };

beforeEach(() => {
  screen = new TestScreen();
  screen.render(
    <ExtensionCard
      record={recordWith({ 'storage.local': 'pending', 'files.read': 'granted' })}
      selected={false}
      onSelect={() => undefined}
      actions={actions}
      account={null}
    />,
  );
});
afterEach(() => screen.unmount());

it('names each permission by what it allows, its id at hand', () => {
  const shown = [...screen.container.querySelectorAll('.extension-card__permission')].map((label) => [
    label.textContent,
    label.getAttribute('title'),
  ]);
  expect(shown).toEqual([
    ['Store extension data', 'storage.local'],
    ['Read chosen files', 'files.read'],
  ]);
});

it('removes only once the question is answered, and Cancel keeps it', () => {
  screen.click('Remove');
  expect(actions.remove).not.toHaveBeenCalled();
  expect(screen.container.querySelector('.extension-card__confirm p')?.textContent).toBe(
    "Remove Notes? Its settings and stored data are deleted with it. This can't be undone.",
  );
  screen.click('Cancel');
  expect(screen.container.querySelector('.extension-card__confirm')).toBeNull();
  screen.click('Remove');
  screen.click('Remove extension');
  expect(actions.remove).toHaveBeenCalledTimes(1);
});

it('shows a line logged while its Logs are open', async () => {
  const logs = () => [...screen.container.querySelectorAll('.extension-log--logs li')].map((line) => line.textContent);
  await screen.settle();
  expect(logs()).toEqual([]);
  await appendLog(appSettings, 'com.example.notes', { source: 'extension', message: 'Synced 3 notes' }, new Date('2026-12-31T10:00:00.000Z'));
  await screen.settle();
  expect(logs()).toEqual(['2026-12-31T10:00:00.000Z Synced 3 notes']);
});
