// Live sources of watchers and source reminders: the built-in web fetch or an MCP tool.
import { canonicalJson } from '../lib/canonical-json';
import { fetchPublicPage, listConnectedMcpTools, pageText, TOOL } from '../tools';
import { callTaskMcpTool } from './mcp-tool-result';
import { firstCodePoints } from '../lib/code-points';

export const BUILTIN_SOURCE_SERVER = '__vesk_builtin__';
export const BUILTIN_WEB_FETCH = TOOL.web_fetch;
export const SNAPSHOT_LIMIT = 12_000;

export interface LiveSource {
  serverId: string;
  toolName: string;
  arguments: Record<string, unknown>;
}

export interface McpToolRef {
  serverId: string;
  toolName: string;
}

export function sourceLabel(source: Pick<LiveSource, 'serverId' | 'toolName'>): string {
  return source.serverId === BUILTIN_SOURCE_SERVER
    ? 'Built-in web fetch'
    : `${source.serverId} / ${source.toolName}`;
}

/** The text when the source cannot be used now; null when it can. */
export function sourceUnavailableText(
  source: LiveSource,
  mcpTools: readonly McpToolRef[],
): string | null {
  if (source.serverId === BUILTIN_SOURCE_SERVER) return null;
  const known = mcpTools.some(
    (tool) => tool.serverId === source.serverId && tool.toolName === source.toolName,
  );
  return known
    ? null
    : `The live data source "${sourceLabel(source)}" is not currently available. Reconnect it before this task can run.`;
}

/** The source's text; throws the source's own error text. */
export async function fetchLiveSource(source: LiveSource): Promise<string> {
  if (source.serverId === BUILTIN_SOURCE_SERVER) {
    if (source.toolName !== BUILTIN_WEB_FETCH) {
      throw new Error(`Unsupported built-in source tool "${source.toolName}".`);
    }
    const url = typeof source.arguments.url === 'string' ? source.arguments.url.trim() : '';
    if (!url) throw new Error('Built-in web fetch sources require a non-empty url.');
    if (!/^https?:\/\//i.test(url)) throw new Error('Built-in web fetch sources need an http or https url.');
    // Behind the backend's address guard: a task may have been set up from an untrusted chat.
    const answer = await fetchPublicPage(url);
    if (!answer.success) throw new Error(answer.content || `Unable to fetch ${url}.`);
    return pageText(answer).text;
  }
  return callTaskMcpTool(source.serverId, source.toolName, source.arguments);
}

/** The tools of the connected MCP servers, as sources and destinations name them. */
export async function listMcpToolRefs(): Promise<McpToolRef[]> {
  const tools = await listConnectedMcpTools();
  return tools.map(({ serverId, tool }) => ({ serverId, toolName: tool.name }));
}

/** Trimmed; "(no output)" when empty; JSON made canonical; CR LF made LF. */
export function normalizeSnapshot(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return '(no output)';
  try {
    return canonicalJson(JSON.parse(trimmed));
  } catch {
    return trimmed.replace(/\r\n/g, '\n');
  }
}

/** A snapshot cut to what a prompt carries, with a note of its full length. */
export function cutSnapshot(text: string): string {
  const kept = firstCodePoints(text, SNAPSHOT_LIMIT);
  if (kept === text) return text;
  return `${kept.trimEnd()}\n\n[Live source snapshot truncated from ${text.length} to 12000 characters.]`;
}
