// The live sources the task editor offers: the built-in web fetch and every connected MCP tool,
// classed for their label and suggested instructions, with a form from their input schema.
import { asObject } from './json-values';
import { BUILTIN_SOURCE_SERVER, BUILTIN_WEB_FETCH } from './live-sources';

export type SourceClass = 'tasks' | 'messages' | 'notes' | 'web' | 'generic';

export interface SourceTool {
  serverId: string;
  name: string;
  description: string;
  inputSchema: unknown;
}

export interface SourceOption extends SourceTool {
  sourceClass: SourceClass;
  label: string;
}

export interface SourceField {
  key: string;
  label: string;
  kind: 'enum' | 'string' | 'integer' | 'number' | 'boolean';
  options: string[];
  required: boolean;
}

const CLASS_KEYWORDS: [SourceClass, string[]][] = [
  ['tasks', ['task', 'todo', 'issue', 'ticket', 'assignment', 'assignee', 'backlog', 'vikunja']],
  ['messages', ['email', 'mail', 'inbox', 'message', 'thread', 'conversation', 'chat']],
  ['notes', ['note', 'obsidian', 'vault', 'document', 'page', 'wiki', 'knowledge']],
  ['web', ['web', 'url', 'page', 'site', 'feed', 'rss', 'article']],
];

const CLASS_LABELS: Record<SourceClass, string> = {
  tasks: 'Tasks and work items',
  messages: 'Messages and conversations',
  notes: 'Notes and documents',
  web: 'Web and URLs',
  generic: 'Connected app tools',
};

export const SUGGESTIONS: Record<SourceClass, { watch: string; context: string }> = {
  tasks: {
    watch: 'Only tell me about items that are new or newly assigned since the last successful check. Include a one-line TL;DR for each item.',
    context: 'Pull the most relevant tasks from this source and fold them into the reminder so I know what needs attention.',
  },
  messages: {
    watch: 'Only tell me about new messages since the last successful check. Include who they are from and why they matter.',
    context: 'Pull the most relevant recent messages from this source and fold them into the reminder so I have the context I need.',
  },
  notes: {
    watch: 'Only surface notes or documents that changed since the last successful check and explain why they matter.',
    context: 'Pull the most relevant notes or documents from this source and fold them into the reminder so I have the context I need.',
  },
  web: {
    watch: 'Only mention meaningful changes on this page or feed since the last successful check. Keep it short and explain why the change matters.',
    context: 'Pull the most relevant details from this page and fold them into the reminder so I have the context I need.',
  },
  generic: {
    watch: 'Keep the update short. Only mention items that are new since the last successful check and include a one-line TL;DR for each one.',
    context: 'Pull the most relevant context from this source and fold it into the reminder.',
  },
};

export const BUILTIN_SOURCE_TOOL: SourceTool = {
  serverId: BUILTIN_SOURCE_SERVER,
  name: BUILTIN_WEB_FETCH,
  description: 'Fetch one public web page.',
  inputSchema: { type: 'object', properties: { url: { type: 'string', title: 'URL' } }, required: ['url'] },
};

export function sourceClassOf(tool: SourceTool): SourceClass {
  if (tool.serverId === BUILTIN_SOURCE_SERVER) return 'web';
  const text = `${tool.serverId} ${tool.name} ${tool.description}`.toLowerCase();
  return CLASS_KEYWORDS.find(([, words]) => words.some((word) => text.includes(word)))?.[0] ?? 'generic';
}

/** "list_openIssues" → "List Open Issues". */
export function toolTitle(name: string): string {
  return name
    .replace(/[_-]+/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(' ');
}

/** The built-in web fetch and the given MCP tools, labelled and sorted by label. */
export function liveSourceOptions(mcpTools: readonly SourceTool[]): SourceOption[] {
  return [BUILTIN_SOURCE_TOOL, ...mcpTools]
    .map((tool) => {
      const sourceClass = sourceClassOf(tool);
      const server = tool.serverId === BUILTIN_SOURCE_SERVER ? '' : ` · ${tool.serverId}`;
      return { ...tool, sourceClass, label: `${CLASS_LABELS[sourceClass]} · ${toolTitle(tool.name)}${server}` };
    })
    .sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
}

export function findSourceOption(
  options: readonly SourceOption[],
  serverId: string,
  toolName: string,
): SourceOption | undefined {
  return options.find((option) => option.serverId === serverId && option.name === toolName);
}

/** The schema's plain fields (enums, texts, numbers, switches), required ones first, then by label. */
export function sourceFields(schema: unknown): SourceField[] {
  const root = asObject(schema);
  const required = new Set(Array.isArray(root.required) ? root.required.filter((key) => typeof key === 'string') : []);
  const fields: SourceField[] = [];
  for (const [key, raw] of Object.entries(asObject(root.properties))) {
    const property = asObject(raw);
    const options = Array.isArray(property.enum) ? property.enum.map(String) : [];
    const type = property.type;
    const kind = options.length
      ? 'enum'
      : type === 'string' || type === 'integer' || type === 'number' || type === 'boolean'
        ? type
        : null;
    if (!kind) continue;
    const label = typeof property.title === 'string' && property.title.trim() ? property.title : toolTitle(key);
    fields.push({ key, label, kind, options, required: required.has(key) });
  }
  return fields.sort(
    (a, b) => Number(b.required) - Number(a.required) || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0),
  );
}

/** The request the schema's defaults make. */
export function defaultSourceRequest(schema: unknown): Record<string, unknown> {
  const request: Record<string, unknown> = {};
  for (const [key, raw] of Object.entries(asObject(asObject(schema).properties))) {
    const property = asObject(raw);
    if ('default' in property && property.default !== undefined) request[key] = property.default;
  }
  return request;
}

/** The request with one field set from its typed text; an empty value removes the key. */
export function setSourceField(
  request: Record<string, unknown>,
  field: SourceField,
  value: string | boolean,
): Record<string, unknown> {
  const next = { ...request };
  if (value === '') delete next[field.key];
  else if (field.kind === 'boolean') next[field.key] = value === true || value === 'true';
  else if (field.kind === 'integer' || field.kind === 'number') {
    const number = Number(value);
    next[field.key] = Number.isFinite(number) ? number : value;
  } else next[field.key] = value;
  return next;
}

/** The request written as JSON text; throws the text the editor shows. */
export function parseSourceRequest(text: string): Record<string, unknown> {
  let value: unknown;
  try {
    value = JSON.parse(text.trim() || '{}');
  } catch (error) {
    throw new Error(error instanceof Error && error.message ? error.message : 'Enter valid JSON arguments.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error('Source requests must be a JSON object.');
  }
  return value as Record<string, unknown>;
}

export interface SourceChoice {
  instructions: string;
  request: Record<string, unknown>;
}

/**
 * Another source chosen: instructions that are empty or still the previous source's suggestion
 * become the new one's; an empty request becomes the new source's defaults.
 */
export function chooseSource(
  current: SourceChoice,
  previous: SourceOption | undefined,
  next: SourceOption,
  mode: 'watch' | 'context',
): SourceChoice {
  const previousSuggestion = previous ? SUGGESTIONS[previous.sourceClass][mode] : '';
  const instructions =
    !current.instructions.trim() || current.instructions === previousSuggestion
      ? SUGGESTIONS[next.sourceClass][mode]
      : current.instructions;
  const request = Object.keys(current.request).length ? current.request : defaultSourceRequest(next.inputSchema);
  return { instructions, request };
}
