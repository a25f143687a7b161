// The tools of one turn: what the model is offered at each step and how results change that.
import { coreToolNames } from './catalog';
import { extensionToolRegistry } from './extension-tools';
import {
  buildToolDefinitionMap,
  initialLoadedToolNames,
  loadMoreToolNames,
  offeredToolDefinitions,
  type ToolDefinitionMap,
  type ToolSources,
} from './offer';
import type { JsonObject, ToolCapabilityFlags, ToolDefinition } from './types';

export interface TurnToolsetOptions {
  /** Names loaded besides the core tools from the start (a skill, a read-only investigation). */
  initialLoadedToolNames?: readonly string[];
  /** Extensions owning one of the turn's active knowledge sources; their tools load at once. */
  knowledgeExtensionIds?: readonly string[];
  sources?: ToolSources;
}

export class TurnToolset {
  private constructor(
    private readonly flags: ToolCapabilityFlags,
    private readonly sources: ToolSources,
    private map: ToolDefinitionMap,
    private loaded: string[],
  ) {}

  static async create(flags: ToolCapabilityFlags, options: TurnToolsetOptions = {}): Promise<TurnToolset> {
    const sources = options.sources ?? {};
    const map = await buildToolDefinitionMap(flags, sources);
    const loaded = initialLoadedToolNames(
      flags,
      options.initialLoadedToolNames,
      options.knowledgeExtensionIds,
      sources.extensions ?? extensionToolRegistry,
    );
    return new TurnToolset(flags, sources, map, loaded);
  }

  get coreNames(): string[] {
    return coreToolNames(this.flags);
  }

  get loadedNames(): readonly string[] {
    return this.loaded;
  }

  /** The definitions for the next model request. */
  offered(): ToolDefinition[] {
    return offeredToolDefinitions(this.loaded, this.map);
  }

  /** The core tools among those offered now, in core order: the ones this turn can really run. */
  offeredCoreNames(): string[] {
    const core = new Set(this.coreNames);
    return this.offered()
      .map((tool) => tool.name)
      .filter((name) => core.has(name));
  }

  /** Every tool this turn can load: installed built-ins, MCP tools and extension tools. */
  availableNames(): string[] {
    return [...this.map.definitions.keys()];
  }

  /** Pre-approved extension tools run without a permission request. */
  isPreApproved(name: string): boolean {
    return this.map.preApprovedNames.has(name);
  }

  get preApprovedNames(): ReadonlySet<string> {
    return this.map.preApprovedNames;
  }

  /** Loads the names a result asked for, and rebuilds the map when MCP tools changed. */
  async applyResultMetadata(metadata: JsonObject | undefined): Promise<void> {
    const names = metadata?.loadedToolNames;
    if (Array.isArray(names) && names.length > 0) {
      const wanted = names.filter((name): name is string => typeof name === 'string');
      this.loaded = loadMoreToolNames(this.flags, this.loaded, wanted);
    }
    if (metadata?.mcpToolsChanged) this.map = await buildToolDefinitionMap(this.flags, this.sources);
  }
}
