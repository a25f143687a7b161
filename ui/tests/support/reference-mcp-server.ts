// The MCP client's reference server "everything", run for real over stdio, standing in behind
// the bridge's MCP commands in the backend's own record shapes.
import { join } from 'node:path';
import { Client } from '../../../tests/mcp/reference_servers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StdioClientTransport } from '../../../tests/mcp/reference_servers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';
import type { FakeBridge } from './fake-bridge';

// Vitest runs in ui/.
const EVERYTHING = join(
  process.cwd(),
  '../tests/mcp/reference_servers/node_modules/@modelcontextprotocol/server-everything/dist/index.js',
);

export interface ReferenceServer {
  close(): Promise<void>;
}

/** Starts the server and answers `mcp_list_tools` and `mcp_call_tool` for it as `serverId`. */
export async function connectEverythingServer(bridge: FakeBridge, serverId: string): Promise<ReferenceServer> {
  const client = new Client({ name: 'vesk-tarn-tests', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: process.execPath, args: [EVERYTHING, 'stdio'], stderr: 'ignore' }));
  bridge.commands.set('mcp_list_tools', async () => {
    const { tools } = await client.listTools();
    return tools.map((tool) => [serverId, { name: tool.name, description: tool.description ?? '', input_schema: tool.inputSchema }]);
  });
  bridge.commands.set('mcp_call_tool', async (args) => {
    if (args.serverId !== serverId) throw new Error(`MCP server ${String(args.serverId)} is not connected.`);
    const result = await client.callTool({
      name: String(args.toolName),
      arguments: args.arguments as Record<string, unknown>,
    });
    return { content: result.content, is_error: result.isError === true, structured_content: result.structuredContent ?? null };
  });
  return { close: () => client.close() };
}
