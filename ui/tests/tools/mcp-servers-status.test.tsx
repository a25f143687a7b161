// The MCP servers section follows the backend's word that a server stopped: the row says so with
// its cause and offers to reconnect it, which connects it again.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { McpServersSettings } from '../../src/app/settings/McpServersSettings';
import { saveMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { MCP_SERVER_STATUS_EVENT, normalizeMcpServerConfig } from '../../src/tools/mcp/mcp-servers';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;
let live: string[];

beforeEach(async () => {
  live = ['crash'];
  backend.commands.set('mcp_list_servers', () => live.map((id) => ({ id, name: 'Crashy', command: 'python3' })));
  backend.commands.set('mcp_connect', (args) => {
    live.push((args.config as { id: string }).id);
    return [];
  });
  await saveMcpServers([normalizeMcpServerConfig({ id: 'crash', name: 'Crashy', command: 'python3' })]);
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const state = () => screen.container.querySelector('[data-mcp-server-id="crash"] [data-field="state"]')?.textContent;

describe('a server that stops on its own', () => {
  it('shows as disconnected with its cause and reconnects', async () => {
    screen.render(<McpServersSettings />);
    await screen.settle();
    expect(state()).toBe('Connected');

    live = [];
    act(() =>
      backend.emit(MCP_SERVER_STATUS_EVENT, {
        server_id: 'crash',
        name: 'Crashy',
        status: 'disconnected',
        error: 'Failed to write to MCP server: Broken pipe',
      }),
    );
    await screen.settle();
    expect(state()).toBe('Disconnected: Failed to write to MCP server: Broken pipe');

    screen.click('Reconnect');
    await screen.settle();
    expect(backend.callsOf('mcp_connect')).toHaveLength(1);
    expect(state()).toBe('Connected');
  });
});
