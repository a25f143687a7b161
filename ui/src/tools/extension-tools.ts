// Tools contributed by extensions: which registration wins a name, and how a call reaches the
// extension.
import { errorMessage } from '../lib/backend';
import { isBuiltinToolName } from './catalog';
import { abortError, isAbortError } from '../lib/errors';
import type { JsonObject, ToolCall, ToolCallResult, ToolDefinition, ToolExecutionContext } from './types';

export interface ExtensionToolRegistration {
  extensionId: string;
  extensionName: string;
  contributionId: string;
  toolName: string;
  /** Name of a built-in tool this registration replaces. */
  overrides?: string;
  priority?: number;
  description: string;
  inputSchema: ToolDefinition['input_schema'];
  /** The extension command to invoke. */
  command: string;
}

export type ExtensionInvoker = (extensionId: string, command: string, args: unknown[]) => Promise<unknown>;

export const EXTENSION_TOOL_TIMEOUT_MS = 60_000;

const PRE_APPROVED_WIKI_TOOLS = new Set([
  'living_wiki_list_wikis',
  'living_wiki_read_index',
  'living_wiki_search',
  'living_wiki_read_page',
  'living_wiki_read_source_summary',
  'living_wiki_list_related',
  'living_wiki_propose_update',
]);

export function dispatchNameOf(registration: ExtensionToolRegistration): string {
  return registration.overrides || registration.toolName;
}

function compareRegistrations(a: ExtensionToolRegistration, b: ExtensionToolRegistration): number {
  const byPriority = (b.priority ?? 0) - (a.priority ?? 0);
  if (byPriority !== 0) return byPriority;
  if (a.extensionId !== b.extensionId) return a.extensionId < b.extensionId ? -1 : 1;
  const [nameA, nameB] = [dispatchNameOf(a), dispatchNameOf(b)];
  return nameA < nameB ? -1 : nameA > nameB ? 1 : 0;
}

export function definitionOfExtensionTool(registration: ExtensionToolRegistration): ToolDefinition {
  return {
    name: dispatchNameOf(registration),
    description: registration.description,
    input_schema: registration.inputSchema,
  };
}

/** Sorts by priority, extension id and name; the first registration of each name wins. */
export function resolveExtensionTools(
  list: readonly ExtensionToolRegistration[],
): ExtensionToolRegistration[] {
  const winners = new Map<string, ExtensionToolRegistration>();
  for (const registration of [...list].sort(compareRegistrations)) {
    const name = dispatchNameOf(registration);
    if (!registration.overrides && isBuiltinToolName(name)) continue;
    if (!winners.has(name)) winners.set(name, registration);
  }
  return [...winners.values()];
}

/** The registrations the extensions platform pushed last, and the one way to call them. */
export class ExtensionToolRegistry {
  private tools: ExtensionToolRegistration[] = [];
  private invoker: ExtensionInvoker | null = null;
  private wikiExtensionIds = new Set<string>();

  /** Replaces the whole list. */
  setTools(list: readonly ExtensionToolRegistration[]): void {
    this.tools = resolveExtensionTools(list);
  }

  setInvoker(invoker: ExtensionInvoker | null): void {
    this.invoker = invoker;
  }

  /** The ids under which the built-in wiki extension runs; its reading tools need no approval. */
  setWikiExtensionIds(ids: readonly string[]): void {
    this.wikiExtensionIds = new Set(ids);
  }

  list(): readonly ExtensionToolRegistration[] {
    return this.tools;
  }

  find(name: string): ExtensionToolRegistration | undefined {
    return this.tools.find((registration) => dispatchNameOf(registration) === name);
  }

  isPreApproved(registration: ExtensionToolRegistration): boolean {
    return (
      this.wikiExtensionIds.has(registration.extensionId) &&
      PRE_APPROVED_WIKI_TOOLS.has(registration.toolName)
    );
  }

  /**
   * The definitions plus the extension tools: an override replaces an existing definition of its
   * name, any other registration only fills a free name.
   */
  merge(definitions: ReadonlyMap<string, ToolDefinition>): {
    definitions: Map<string, ToolDefinition>;
    preApprovedNames: Set<string>;
  } {
    const merged = new Map(definitions);
    const preApprovedNames = new Set<string>();
    for (const registration of this.tools) {
      const name = dispatchNameOf(registration);
      const fits = registration.overrides ? merged.has(name) : !merged.has(name);
      if (!fits) continue;
      merged.set(name, definitionOfExtensionTool(registration));
      if (this.isPreApproved(registration)) preApprovedNames.add(name);
    }
    return { definitions: merged, preApprovedNames };
  }

  /** Runs one call on its extension, bounded by 60 seconds and the turn's signal. */
  async call(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
    const registration = this.find(call.name);
    const fail = (content: string): ToolCallResult => ({ toolCallId: call.id, content, isError: true });
    if (!registration) return fail(`Unknown tool: ${call.name}`);
    const extensionName = registration.extensionName;
    if (!this.invoker) return fail(`The ${extensionName} tool is not available right now.`);
    const args: unknown[] = [call.input];
    const sources = (context.activeKnowledgeSources ?? []).filter(
      (source) => (source as { extensionId?: unknown } | null)?.extensionId === registration.extensionId,
    );
    if (sources.length > 0) args.push({ activeKnowledgeSources: sources });
    try {
      const answer = await withDeadline(
        this.invoker(registration.extensionId, registration.command, args),
        EXTENSION_TOOL_TIMEOUT_MS,
        context.signal,
      );
      return extensionAnswerToResult(call.id, answer);
    } catch (error) {
      if (error === deadlinePassed) return fail(`The ${extensionName} tool took too long to respond.`);
      if (isAbortError(error)) return fail('The tool call was cancelled.');
      return fail(`The ${extensionName} tool ran into an error: ${errorMessage(error)}`);
    }
  }
}

const deadlinePassed = Symbol('deadline passed');

function withDeadline<T>(work: Promise<T>, ms: number, signal?: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const onAbort = () => finish(() => reject(abortError()));
    const timer = setTimeout(() => finish(() => reject(deadlinePassed)), ms);
    signal?.addEventListener('abort', onAbort, { once: true });
    let settled = false;
    function finish(settle: () => void) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      settle();
    }
    work.then(
      (value) => finish(() => resolve(value)),
      (error: unknown) => finish(() => reject(error)),
    );
  });
}

function serialisable(value: unknown): string {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
  } catch {
    return '[tool returned a value that could not be displayed]';
  }
}

/** Turns whatever an extension answered into a result. */
export function extensionAnswerToResult(toolCallId: string, answer: unknown): ToolCallResult {
  if (answer === null || answer === undefined) return { toolCallId, content: '', isError: false };
  if (typeof answer === 'string') return { toolCallId, content: answer, isError: false };
  if (typeof answer !== 'object') return { toolCallId, content: serialisable(answer), isError: false };
  const record = answer as JsonObject;
  const text = [record.content, record.message, record.error].find((value) => typeof value === 'string');
  const result: ToolCallResult = {
    toolCallId,
    content: typeof text === 'string' ? text : serialisable(answer),
    isError: record.isError === true,
  };
  if (record.metadata && typeof record.metadata === 'object' && !Array.isArray(record.metadata)) {
    result.metadata = record.metadata as JsonObject;
  }
  return result;
}

/** The registry of this interface session. */
export const extensionToolRegistry = new ExtensionToolRegistry();
