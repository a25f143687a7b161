// Which tool definitions the model receives at each step of a turn.
import { type BackendCommandProbe, backendCommandProbe } from './backend-commands';
import { availableBuiltinToolNames, coreToolNames, mergeLoadedToolNames } from './catalog';
import { type ExtensionToolRegistry, dispatchNameOf, extensionToolRegistry } from './extension-tools';
import { type ToolRegistry, toolRegistry } from './tool-registry';
import type { ToolCapabilityFlags, ToolDefinition } from './types';

export interface ToolSources {
  registry?: ToolRegistry;
  extensions?: ExtensionToolRegistry;
  probe?: BackendCommandProbe;
  /** The tools of all connected MCP servers under their model names; a failure leaves them out. */
  listMcpTools?: () => Promise<McpToolEntry[]>;
}

export interface McpToolEntry {
  serverId: string;
  definition: ToolDefinition;
}

/** The tools a step may offer, by name, and the names that run without a permission request. */
export interface ToolDefinitionMap {
  definitions: Map<string, ToolDefinition>;
  preApprovedNames: Set<string>;
}

/** Built-in names that the flags allow and that can run on this backend, in catalog order. */
export async function installedBuiltinToolNames(
  flags: ToolCapabilityFlags,
  sources: Pick<ToolSources, 'registry' | 'probe'> = {},
): Promise<string[]> {
  const registry = sources.registry ?? toolRegistry;
  const probe = sources.probe ?? backendCommandProbe;
  const present = await probe.availableAmong(registry.backendCommands());
  return availableBuiltinToolNames(flags).filter(
    (name) =>
      registry.definitionOf(name) !== undefined &&
      registry.isInstalled(name, (command) => present.has(command)),
  );
}

/** Installed built-ins, then MCP tools, then extension tools. */
export async function buildToolDefinitionMap(
  flags: ToolCapabilityFlags,
  sources: ToolSources = {},
): Promise<ToolDefinitionMap> {
  const registry = sources.registry ?? toolRegistry;
  const definitions = new Map<string, ToolDefinition>();
  for (const name of await installedBuiltinToolNames(flags, sources)) {
    const definition = registry.definitionOf(name);
    if (definition) definitions.set(name, definition);
  }
  if (sources.listMcpTools) {
    try {
      for (const { definition } of await sources.listMcpTools()) {
        if (!definitions.has(definition.name)) definitions.set(definition.name, definition);
      }
    } catch {
      // Without MCP tools the turn still has the built-ins and the extension tools.
    }
  }
  return (sources.extensions ?? extensionToolRegistry).merge(definitions);
}

/**
 * The loaded names at the start of a turn: the core tools, the turn's initial names, and the
 * tools of extensions that own one of the active knowledge sources.
 */
export function initialLoadedToolNames(
  flags: ToolCapabilityFlags,
  initialNames: readonly string[] = [],
  knowledgeExtensionIds: readonly string[] = [],
  extensions: ExtensionToolRegistry = extensionToolRegistry,
): string[] {
  const owners = new Set(knowledgeExtensionIds);
  const knowledgeTools = extensions
    .list()
    .filter((registration) => owners.has(registration.extensionId))
    .map(dispatchNameOf);
  const core = coreToolNames(flags);
  return mergeLoadedToolNames(core, core, [...initialNames, ...knowledgeTools]);
}

/** The loaded names after a result asked to load `names`. */
export function loadMoreToolNames(
  flags: ToolCapabilityFlags,
  loaded: readonly string[],
  names: readonly string[],
): string[] {
  return mergeLoadedToolNames(coreToolNames(flags), loaded, names);
}

/** The definitions sent to the model: loaded names in order, those without a definition skipped. */
export function offeredToolDefinitions(
  loadedNames: readonly string[],
  map: Pick<ToolDefinitionMap, 'definitions'>,
): ToolDefinition[] {
  return loadedNames.flatMap((name) => {
    const definition = map.definitions.get(name);
    return definition ? [definition] : [];
  });
}
