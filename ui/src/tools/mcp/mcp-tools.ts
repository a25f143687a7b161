// The tools of the connected MCP servers as the model sees them, and calls of them.
import { invoke } from '../../lib/backend';
import { abortError } from '../../lib/errors';
import type { McpToolEntry } from '../offer';
import type { ModelContent } from '../types';
import type { McpToolDefinition } from './mcp-commands';
import { buildMcpToolName, parseMcpToolName, type McpToolAddress } from './mcp-tool-names';
import { mcpResultToModelContent } from './mcp-results';

/** The computer-use driver's server: its tools are offered by the computer-use tools instead. */
export const COMPUTER_USE_SERVER_ID = 'vesk-computer-use';

export function mcpToolsToDefinitions(serverId: string, tools: readonly McpToolDefinition[]): McpToolEntry[] {
  return tools.map((tool) => ({
    serverId,
    definition: {
      name: buildMcpToolName(serverId, tool.name),
      description: `[MCP: ${serverId}] ${tool.description}`,
      input_schema: tool.input_schema as McpToolEntry['definition']['input_schema'],
    },
  }));
}

/** The tools of the connected servers other than the computer-use driver, by server. */
export async function listConnectedMcpTools(): Promise<{ serverId: string; tool: McpToolDefinition }[]> {
  const pairs = await invoke('mcp_list_tools');
  return pairs
    .filter(([serverId]) => serverId !== COMPUTER_USE_SERVER_ID)
    .map(([serverId, tool]) => ({ serverId, tool }));
}

export async function listAllMcpTools(): Promise<McpToolEntry[]> {
  const tools = await listConnectedMcpTools();
  return tools.flatMap(({ serverId, tool }) => mcpToolsToDefinitions(serverId, [tool]));
}

export interface McpCallOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface RichMcpResult {
  content: ModelContent;
  isError: boolean;
  structuredContent: unknown;
  rawContent: unknown[];
}

/** `mcp_call_tool` bounded by the time limit and the signal. */
export function callMcpToolRich(
  serverId: string,
  toolName: string,
  args: unknown,
  options: McpCallOptions = {},
): Promise<RichMcpResult> {
  const { timeoutMs, signal } = options;
  return new Promise<RichMcpResult>((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError('MCP tool call aborted.'));
      return;
    }
    let settled = false;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      settle();
    };
    const onAbort = () => finish(() => reject(abortError('MCP tool call aborted.')));
    const timer =
      timeoutMs === undefined
        ? undefined
        : setTimeout(() => {
            const seconds = Math.max(1, Math.round(timeoutMs / 1000));
            finish(() => reject(new Error(`MCP tool call timed out after ${seconds}s.`)));
          }, timeoutMs);
    signal?.addEventListener('abort', onAbort, { once: true });
    invoke('mcp_call_tool', { serverId, toolName, arguments: args }).then(
      (result) =>
        finish(() =>
          resolve({
            content: mcpResultToModelContent(result),
            isError: result.is_error,
            structuredContent: result.structured_content,
            rawContent: result.content,
          }),
        ),
      (error: unknown) => finish(() => reject(error)),
    );
  });
}

/** The MCP side of the agent loop: model names back to tools, and calls. */
export const appMcpToolHost = {
  parseToolName: (name: string): McpToolAddress | null => parseMcpToolName(name),
  callTool: async (
    address: McpToolAddress,
    args: Record<string, unknown>,
    options: { timeoutMs: number; signal?: AbortSignal },
  ) => {
    const result = await callMcpToolRich(address.serverId, address.toolName, args, options);
    return { content: result.content, isError: result.isError };
  },
};
