// The `search_tools` tool: ranks built-in, extension and MCP tools for a query and loads the best
// matches for the next step.
import { type ExtensionToolRegistration, extensionToolRegistry, dispatchNameOf } from './extension-tools';
import { installedBuiltinToolNames, type ToolSources } from './offer';
import { toolRegistry, type BuiltinToolRegistration } from './tool-registry';
import { TOOL } from './tool-table';
import type { ToolCall, ToolCallResult, ToolDefinition, ToolExecutionContext } from './types';

export type ToolSourceKind = 'builtin' | 'extension' | 'mcp';

export interface SearchableTool {
  name: string;
  description: string;
  inputSchema: ToolDefinition['input_schema'];
  source: ToolSourceKind;
  serverId?: string;
  extensionName?: string;
}

export interface ToolSearchHit {
  tool: SearchableTool;
  score: number;
}

const DEFAULT_LIMIT = 6;
const MAX_LIMIT = 10;
const CACHE_LIMIT = 2048;
const K1 = 1.2;
const B = 0.75;

/** Lower case; `_ / : -` as spaces; only a-z, 0-9, `.` and spaces kept; spaces collapsed. */
export function normalizeSearchText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[_/:-]+/g, ' ')
    .replace(/[^a-z0-9.\s]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

function termsOf(text: string): string[] {
  const normalized = normalizeSearchText(text);
  return normalized === '' ? [] : normalized.split(' ');
}

interface SearchDocument {
  weights: Map<string, number>;
  length: number;
}

function documentKey(tool: SearchableTool): string {
  return JSON.stringify([
    tool.name,
    tool.description,
    tool.inputSchema,
    tool.source,
    tool.serverId,
    tool.extensionName,
  ]);
}

function buildDocument(tool: SearchableTool): SearchDocument {
  const weights = new Map<string, number>();
  const add = (text: string | undefined, weight: number) => {
    for (const term of termsOf(text ?? '')) weights.set(term, (weights.get(term) ?? 0) + weight);
  };
  add(tool.name, 3);
  add(tool.description, 2);
  for (const property of Object.keys(tool.inputSchema.properties ?? {})) add(property, 1);
  for (const required of tool.inputSchema.required ?? []) add(required, 1);
  add(tool.serverId, 0.75);
  add(tool.extensionName, 0.75);
  add(tool.source, 0.5);
  const length = [...weights.values()].reduce((sum, weight) => sum + weight, 0);
  return { weights, length: Math.max(1, length) };
}

/** BM25 ranking with cached documents. */
export class ToolSearchIndex {
  private readonly documents = new Map<string, SearchDocument>();

  private documentOf(tool: SearchableTool): SearchDocument {
    const key = documentKey(tool);
    let document = this.documents.get(key);
    if (!document) {
      if (this.documents.size >= CACHE_LIMIT) this.documents.clear();
      document = buildDocument(tool);
      this.documents.set(key, document);
    }
    return document;
  }

  search(tools: readonly SearchableTool[], query: string, limit: number): ToolSearchHit[] {
    const candidates = tools.filter((tool) => tool.name !== TOOL.search_tools);
    const documents = candidates.map((tool) => this.documentOf(tool));
    const queryText = normalizeSearchText(query);
    const queryTerms = [...new Set(termsOf(query))];
    const count = documents.length;
    const averageLength = count > 0 ? documents.reduce((sum, doc) => sum + doc.length, 0) / count || 1 : 1;
    const idf = new Map(
      queryTerms.map((term) => {
        const df = documents.filter((doc) => doc.weights.has(term)).length;
        return [term, Math.log(1 + (count - df + 0.5) / (df + 0.5))];
      }),
    );
    const hits = candidates.map((tool, index): ToolSearchHit => {
      const document = documents[index] as SearchDocument;
      let score = 0;
      for (const term of queryTerms) {
        const tf = document.weights.get(term) ?? 0;
        if (tf === 0) continue;
        const norm = K1 * (1 - B + B * (document.length / averageLength));
        score += ((idf.get(term) ?? 0) * tf * (K1 + 1)) / (tf + norm);
      }
      const name = normalizeSearchText(tool.name);
      const nameWords = new Set(name.split(' '));
      if (queryText !== '' && name === queryText) score += 8;
      else if (queryText !== '' && name.includes(queryText)) score += 4;
      score += 1.5 * queryTerms.filter((term) => nameWords.has(term)).length;
      if (queryText !== '' && normalizeSearchText(tool.description).includes(queryText)) score += 1.5;
      return { tool, score };
    });
    return hits
      .filter((hit) => hit.score > 0)
      .sort(
        (a, b) => b.score - a.score || (a.tool.name < b.tool.name ? -1 : a.tool.name > b.tool.name ? 1 : 0),
      )
      .slice(0, limit);
  }
}

/** A requested limit as 1..10, 6 when absent. */
export function searchLimitOf(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_LIMIT;
  return Math.min(MAX_LIMIT, Math.max(1, Math.floor(value)));
}

/**
 * Built-ins, then extension tools (a registration named like a built-in replaces it only as an
 * override), then MCP tools.
 */
export function buildSearchCatalog(
  builtins: readonly ToolDefinition[],
  extensions: readonly ExtensionToolRegistration[],
  mcp: readonly SearchableTool[],
): SearchableTool[] {
  const catalog: SearchableTool[] = builtins.map((definition) => ({
    name: definition.name,
    description: definition.description,
    inputSchema: definition.input_schema,
    source: 'builtin',
  }));
  for (const registration of extensions) {
    const name = dispatchNameOf(registration);
    const entry: SearchableTool = {
      name,
      description: registration.description,
      inputSchema: registration.inputSchema,
      source: 'extension',
      extensionName: registration.extensionName,
    };
    const existing = catalog.findIndex((tool) => tool.name === name);
    if (existing < 0) catalog.push(entry);
    else if (registration.overrides) catalog[existing] = entry;
  }
  return [...catalog, ...mcp];
}

function sourceLabel(tool: SearchableTool): string {
  if (tool.source === 'builtin') return 'built-in';
  if (tool.source === 'mcp') return `MCP:${tool.serverId ?? ''}`;
  return tool.extensionName ?? 'extension';
}

export const NO_TOOLS_FOUND =
  'No matching tools found. Try a broader query, or specify whether you want built-in, extension, or MCP tools.';

export interface SearchToolsSources extends ToolSources {
  index?: ToolSearchIndex;
}

export async function runSearchTools(
  call: ToolCall,
  context: ToolExecutionContext,
  sources: SearchToolsSources = {},
): Promise<ToolCallResult> {
  const query = typeof call.input.query === 'string' ? call.input.query.trim() : '';
  if (query === '')
    return { toolCallId: call.id, content: 'search_tools requires a non-empty query.', isError: true };
  const requested = call.input.source;
  const source =
    requested === 'builtin' || requested === 'mcp' || requested === 'extension' ? requested : 'all';

  const registry = sources.registry ?? toolRegistry;
  const builtinNames = await installedBuiltinToolNames({ ...context, allowComputerUse: false }, sources);
  const builtins = builtinNames.flatMap((name) => registry.definitionOf(name) ?? []);
  let mcp: SearchableTool[] = [];
  try {
    mcp = ((await sources.listMcpTools?.()) ?? []).map(({ serverId, definition }) => ({
      name: definition.name,
      description: definition.description,
      inputSchema: definition.input_schema,
      source: 'mcp',
      serverId,
    }));
  } catch {
    // Disconnected servers simply have no tools to find.
  }
  const catalog = buildSearchCatalog(
    builtins,
    (sources.extensions ?? extensionToolRegistry).list(),
    mcp,
  ).filter((tool) => source === 'all' || tool.source === source);
  const hits = (sources.index ?? defaultIndex).search(catalog, query, searchLimitOf(call.input.limit));
  if (hits.length === 0) return { toolCallId: call.id, content: NO_TOOLS_FOUND, isError: false };
  const loaded = new Set(context.loadedToolNames ?? []);
  const lines = hits.map(
    ({ tool }) =>
      `- ${tool.name} (${sourceLabel(tool)}) — ${tool.description} [${loaded.has(tool.name) ? 'already available' : 'available next turn'}]`,
  );
  return {
    toolCallId: call.id,
    content: ['Loaded matching tools for the next turn:', ...lines].join('\n'),
    isError: false,
    metadata: { loadedToolNames: hits.map(({ tool }) => tool.name) },
  };
}

const defaultIndex = new ToolSearchIndex();

export function searchToolsTool(sources: SearchToolsSources = {}): BuiltinToolRegistration {
  return { name: TOOL.search_tools, execute: (call, context) => runSearchTools(call, context, sources) };
}
