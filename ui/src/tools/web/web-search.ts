// The `web_search` tool: the backend's search, with the hosted search key from the keychain.
import { invokeUnlisted } from '../../lib/backend';
import type { BackendToolResult } from '../backend-tool-call';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { loadWebSearchKey } from './web-search-key';
import { normalizeWebSources, webSourcesMetadata } from './web-sources';

export interface WebSearchSources {
  search(
    command: 'tool_web_search' | 'container_web_search',
    args: Record<string, unknown>,
  ): Promise<BackendToolResult>;
  /** The hosted search key, trimmed; empty when there is none. */
  hostedKey(): Promise<string>;
}

const backendSources: WebSearchSources = {
  search: (command, args) => invokeUnlisted(command, args) as Promise<BackendToolResult>,
  hostedKey: async () => {
    try {
      return await loadWebSearchKey();
    } catch {
      return '';
    }
  },
};

export async function runWebSearch(
  call: ToolCall,
  context: ToolExecutionContext,
  sources: WebSearchSources = backendSources,
  searchLensEnabled = true,
): Promise<ToolCallResult> {
  try {
    const args: Record<string, unknown> = {
      query: typeof call.input.query === 'string' ? call.input.query : '',
      jinaApiKey: await sources.hostedKey(),
      searchLensEnabled,
    };
    if (typeof call.input.num_results === 'number') args.numResults = Math.max(0, Math.floor(call.input.num_results));
    const answer = context.containerBotId
      ? await sources.search('container_web_search', { botId: context.containerBotId, ...args })
      : await sources.search('tool_web_search', args);
    const result: ToolCallResult = { toolCallId: call.id, content: answer.output, isError: !answer.success };
    const webSources = normalizeWebSources(answer.metadata?.webSources, searchLensEnabled);
    if (webSources) result.metadata = webSourcesMetadata(webSources);
    return result;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { toolCallId: call.id, content: `Web search failed: ${message}`, isError: true };
  }
}

export function webSearchTool(sources?: WebSearchSources): BuiltinToolRegistration {
  return {
    name: TOOL.web_search,
    backendCommands: ['tool_web_search', 'container_web_search'],
    execute: (call, context) => runWebSearch(call, context, sources),
  };
}
