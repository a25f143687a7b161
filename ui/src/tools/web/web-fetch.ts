// The `web_fetch` tool: one public page through the backend, on this machine or from the agent's
// container, HTML read as Markdown.
import { invokeUnlisted } from '../../lib/backend';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { bodyText, extractPageContent } from './html-content';
import { domainOf, webSourcesMetadata } from './web-sources';

const MAX_CONTENT_CHARS = 50_000;
const TRUNCATED = '\n\n[output truncated]';

/** The answer of `tool_web_fetch` and `container_web_fetch`. */
export interface WebFetchAnswer {
  success: boolean;
  url: string;
  content: string;
  content_type: string | null;
  format: string;
  truncated: boolean;
}

export type FetchPage = (
  command: 'tool_web_fetch' | 'container_web_fetch',
  args: Record<string, unknown>,
) => Promise<WebFetchAnswer>;

const backendFetch: FetchPage = (command, args) =>
  invokeUnlisted(command, args) as Promise<WebFetchAnswer>;

/** One page fetched on this machine behind the backend's public address guard. */
export const fetchPublicPage = (url: string): Promise<WebFetchAnswer> => backendFetch('tool_web_fetch', { url });

/** The page as the model reads it: HTML as title, description and Markdown, cut at 50,000. */
export function pageText(answer: WebFetchAnswer): { text: string; title: string } {
  let text = answer.content;
  let title = '';
  if (answer.format === 'html') {
    try {
      const page = extractPageContent(answer.content);
      title = page.title;
      text = [page.title && `# ${page.title}`, page.description && `> ${page.description}`, page.markdown]
        .filter((part) => part !== '')
        .join('\n\n');
    } catch {
      text = bodyText(answer.content);
    }
  }
  text = text.trim() || '(empty page)';
  const characters = [...text];
  const cut = characters.length > MAX_CONTENT_CHARS;
  if (cut) text = characters.slice(0, MAX_CONTENT_CHARS).join('');
  if (cut || answer.truncated) text += TRUNCATED;
  return { text, title };
}

export async function runWebFetch(
  call: ToolCall,
  context: ToolExecutionContext,
  fetchPage: FetchPage = backendFetch,
): Promise<ToolCallResult> {
  const url = typeof call.input.url === 'string' ? call.input.url : '';
  const fail = (content: string): ToolCallResult => ({ toolCallId: call.id, content, isError: true });
  try {
    const answer = context.containerBotId
      ? await fetchPage('container_web_fetch', { botId: context.containerBotId, url })
      : await fetchPage('tool_web_fetch', { url });
    if (!answer.success) return fail(answer.content || `Unable to fetch ${url}.`);
    const { text, title } = pageText(answer);
    const source = { title: title || answer.url, url: answer.url, snippet: '', domain: domainOf(answer.url), rank: 1 };
    return {
      toolCallId: call.id,
      content: text,
      isError: false,
      metadata: webSourcesMetadata({ kind: 'fetch', url: answer.url, hiddenCount: 0, sources: [source] }),
    };
  } catch (error) {
    return fail(`Web fetch failed: ${error instanceof Error ? error.message : String(error)}`);
  }
}

export function webFetchTool(fetchPage?: FetchPage): BuiltinToolRegistration {
  return {
    name: TOOL.web_fetch,
    backendCommands: ['tool_web_fetch', 'container_web_fetch'],
    execute: (call, context) => runWebFetch(call, context, fetchPage),
  };
}
