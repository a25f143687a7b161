// The add form of the MCP servers section when saving fails: the form stays with what was typed,
// and saving again changes the server the first try stored rather than adding a second one.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { McpServersSettings } from '../../src/app/settings/McpServersSettings';
import { loadMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;

beforeEach(() => {
  backend.commands.set('mcp_list_servers', () => []);
  backend.commands.set('mcp_disconnect', () => null);
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const form = () => screen.container.querySelector('form[aria-label="Add MCP server"]');
const field = (name: string) =>
  screen.container.querySelector<HTMLInputElement | HTMLTextAreaElement>(`form [name="${name}"]`)?.value;
const alertText = () => screen.container.querySelector('[role="alert"]')?.textContent;

async function fillInAndSave() {
  screen.render(<McpServersSettings />);
  await screen.settle();
  screen.click('Add MCP server');
  screen.type('name', 'Everything');
  screen.type('command', 'node');
  screen.type('args', 'index.js\nstdio');
  screen.type('secrets', 'TOKEN=abc');
  screen.click('Save');
  await screen.settle();
}

describe('a save of the MCP server form that fails', () => {
  it('keeps the form with every value typed when the keychain refuses the secrets', async () => {
    backend.commands.set('mcp_save_server_env_secrets', () => {
      throw 'The keychain is locked.';
    });
    await fillInAndSave();
    expect(alertText()).toBe('The keychain is locked.');
    expect(form()).not.toBeNull();
    expect([field('name'), field('command'), field('args'), field('secrets')]).toEqual([
      'Everything',
      'node',
      'index.js\nstdio',
      'TOKEN=abc',
    ]);
    expect(await loadMcpServers()).toEqual([]);
  });

  it('keeps the form after a failed connect, and saving again changes the stored server', async () => {
    backend.commands.set('mcp_save_server_env_secrets', () => null);
    backend.commands.set('mcp_connect', () => {
      throw 'spawn node: No such file or directory';
    });
    await fillInAndSave();
    expect(alertText()).toBe('spawn node: No such file or directory');
    expect(form()).not.toBeNull();
    const [stored] = await loadMcpServers();
    expect(stored).toMatchObject({ name: 'Everything', enabled: true, env_keys: ['TOKEN'] });

    act(() => screen.container.querySelector<HTMLInputElement>('form [name="enabled"]')!.click());
    screen.click('Save');
    await screen.settle();
    expect(form()).toBeNull();
    expect(screen.text).toContain('Saved Everything.');
    const servers = await loadMcpServers();
    expect(servers).toEqual([expect.objectContaining({ id: stored!.id, enabled: false, env_keys: ['TOKEN'] })]);
  });
});
