// The workspace picker in the chat, against the stored chats and settings and the backend's folder
// dialog: what each control stores and shows.
import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { WorkspacePicker } from '../../src/chat/WorkspacePicker';
import { listConversations } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useSettingsStore } from '../../src/data/settings-store';
import { sampleRecord } from '../support/bot-records';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;
let picked: string | null;
let folders: Set<string>;

function OpenChat() {
  const conversation = useConversationsStore((state) =>
    state.conversations.find((candidate) => candidate.id === 'c'),
  );
  return <WorkspacePicker conversation={conversation} />;
}

beforeEach(async () => {
  picked = null;
  folders = new Set(['/w', '/p/other', '/p/new', '/data/shared']);
  backend.commands.set('plugin:dialog|open', () => picked);
  backend.commands.set('set_workspace', () => null);
  backend.commands.set('workspace_path_status', (args) => {
    const there = folders.has((args as { path: string }).path);
    return { exists: there, isDirectory: there };
  });
  backend.sqlite.run(`INSERT INTO sessions (id, kind) VALUES ('c', 'chat'), ('o', 'chat');
    INSERT INTO conversations (id, session_id, workspace_path, updated_at) VALUES
      ('c', 'c', '/w', '2024-01-02T00:00:00.000Z'),
      ('o', 'o', '/p/other', '2024-01-01T00:00:00.000Z');`);
  useConversationsStore.setState({ conversations: await listConversations() });
  useSettingsStore.setState({ recentWorkspaceHiddenPaths: [] });
  screen = new TestScreen();
  screen.render(<OpenChat />);
  await openPanel();
});
afterEach(() => screen.unmount());

async function openPanel() {
  const current = screen.container.querySelector<HTMLButtonElement>('.workspace-picker__current');
  act(() => current!.click());
  await screen.settle();
}

const stored = (column: string) =>
  backend.sqlite.query(`SELECT ${column} AS value FROM conversations WHERE id = 'c'`)[0]?.value;
const setting = (key: string) =>
  backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key])[0]?.value;

async function click(name: string) {
  screen.click(name);
  await screen.settle();
}

it('shows the chat’s folder and changes it through the folder dialog', async () => {
  expect(screen.container.querySelector('.workspace-picker__path')?.textContent).toBe('/w');
  picked = '/p/new';
  await click('Choose folder…');
  expect(backend.callsOf('plugin:dialog|open')).toEqual([
    {
      options: {
        title: 'Choose a project folder',
        directory: true,
        multiple: false,
        defaultPath: '/w',
      },
    },
  ]);
  expect(stored('workspace_path')).toBe('/p/new');
  expect(setting('last_workspace')).toBe('"/p/new"');
  expect(screen.container.querySelector('.workspace-picker__path')?.textContent).toBe('/p/new');
  expect(screen.container.querySelector('.workspace-picker__panel')).toBeNull();
});

it('keeps everything when the dialog is cancelled', async () => {
  await click('Choose folder…');
  expect(stored('workspace_path')).toBe('/w');
  expect(setting('last_workspace')).toBeUndefined();
});

it('hides a recent folder and shows it again', async () => {
  const recent = () =>
    [...screen.container.querySelectorAll('.workspace-picker__recent code')].map(
      (code) => code.textContent,
    );
  expect(recent()).toEqual(['/p/other']);
  await click('Hide');
  expect(recent()).toEqual([]);
  expect(setting('recent_workspace_hidden_paths')).toBe('["/p/other"]');
  await click('Show again');
  expect(recent()).toEqual(['/p/other']);
  expect(setting('recent_workspace_hidden_paths')).toBe('[]');
});

it('names a recent folder the app made for an agent after the agent, any other after itself', async () => {
  const agentFolder = '/data/workspaces/ab12cd34';
  backend.sqlite.run(`INSERT INTO sessions (id, kind) VALUES ('a', 'chat');
    INSERT INTO conversations (id, session_id, workspace_path, updated_at) VALUES
      ('a', 'a', '${agentFolder}', '2023-12-31T00:00:00.000Z');`);
  useAgentsStore.setState({
    bots: [{ ...sampleRecord, id: 'ab12cd34', workspace_path: agentFolder }],
    names: { ab12cd34: 'Home helper' },
  });
  useConversationsStore.setState({ conversations: await listConversations() });
  await screen.settle();
  const names = [...screen.container.querySelectorAll('.workspace-picker__recent strong')].map(
    (name) => name.textContent,
  );
  expect(names).toEqual(['other', 'Home helper']);
});

it('adds an additional folder read-only, opens it for writing and removes it', async () => {
  picked = '/data/shared';
  await click('Add folder…');
  expect(JSON.parse(String(stored('directory_access_json')))).toEqual([
    { path: '/data/shared', access: 'read_only' },
  ]);
  const entry = () => screen.container.querySelector('li[data-path="/data/shared"]');
  expect(entry()?.getAttribute('data-access')).toBe('read_only');

  screen.type('access:/data/shared', 'read_write');
  await screen.settle();
  expect(JSON.parse(String(stored('directory_access_json')))).toEqual([
    { path: '/data/shared', access: 'read_write' },
  ]);
  expect(entry()?.getAttribute('data-access')).toBe('read_write');

  await click('Remove');
  expect(stored('directory_access_json')).toBe('[]');
  expect(stored('workspace_path')).toBe('/w');
});

it('closes on Escape and on a press outside it, not on one inside it', async () => {
  const panel = () => screen.container.querySelector('[aria-label="Project folders"]');
  const key = (name: string) => {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
    act(() => void document.dispatchEvent(event));
    return event;
  };
  const current = screen.container.querySelector<HTMLButtonElement>('.workspace-picker__current')!;
  const press = (target: EventTarget) =>
    act(() => void target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
  const outside = document.createElement('button');
  document.body.append(outside);

  press(panel()!.querySelector('h3')!);
  expect(panel()).not.toBeNull();
  key('Enter');
  expect(panel()).not.toBeNull();

  expect(key('Escape').defaultPrevented).toBe(true);
  expect(panel()).toBeNull();
  expect(current.getAttribute('aria-expanded')).toBe('false');
  expect(document.activeElement).toBe(current);

  await openPanel();
  expect(panel()).not.toBeNull();
  press(outside);
  expect(panel()).toBeNull();
  outside.remove();

  // Once closed, the page's presses and keys are left alone.
  await openPanel();
  key('Escape');
  expect(key('Escape').defaultPrevented).toBe(false);
});

it('says once that the chat’s folder is gone, and a folder chosen from there replaces it', async () => {
  const notices = () => [...screen.container.querySelectorAll('.workspace-picker__missing p')].map((p) => p.textContent);
  expect(notices()).toEqual([]);
  folders.delete('/w');
  act(() => void window.dispatchEvent(new Event('focus')));
  await screen.settle();
  act(() => void window.dispatchEvent(new Event('focus')));
  await screen.settle();
  expect(notices()).toEqual([
    'The project folder w no longer exists (/w). Its files cannot be read or changed until you choose another folder.',
  ]);

  picked = '/p/new';
  await click('Choose another folder…');
  expect(backend.callsOf('plugin:dialog|open').at(-1)).toMatchObject({ options: { defaultPath: '/' } });
  expect(stored('workspace_path')).toBe('/p/new');
  expect(notices()).toEqual([]);
});
