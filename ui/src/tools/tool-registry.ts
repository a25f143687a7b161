// Executors of built-in tools, registered by the modules that implement each tool family.
import { BUILTIN_DEFINITIONS, builtinToolNamesWhere } from './tool-table';
import type { ToolCall, ToolCallResult, ToolDefinition, ToolExecutionContext } from './types';

export type ToolExecutor = (call: ToolCall, context: ToolExecutionContext) => Promise<ToolCallResult>;

export interface BuiltinToolRegistration {
  name: string;
  /** Defaults to the catalog's own definition of `name`. */
  definition?: ToolDefinition;
  /** Backend commands the executor calls; the tool is offered only when the backend has them all. */
  backendCommands?: readonly string[];
  execute: ToolExecutor;
}

/** Tools the agent loop answers itself; they need no executor to be offered. */
export const LOOP_HANDLED_TOOL_NAMES: ReadonlySet<string> = new Set(
  builtinToolNamesWhere((entry) => entry.runs === 'loop'),
);

export class ToolRegistry {
  private readonly tools = new Map<string, BuiltinToolRegistration>();

  /** Adds or replaces the executor of a tool; returns a function that removes it again. */
  register(registration: BuiltinToolRegistration): () => void {
    this.tools.set(registration.name, registration);
    return () => {
      if (this.tools.get(registration.name) === registration) this.tools.delete(registration.name);
    };
  }

  get(name: string): BuiltinToolRegistration | undefined {
    return this.tools.get(name);
  }

  definitionOf(name: string): ToolDefinition | undefined {
    return this.tools.get(name)?.definition ?? BUILTIN_DEFINITIONS[name];
  }

  /** Every backend command some registered executor needs. */
  backendCommands(): string[] {
    return [...this.tools.values()].flatMap((tool) => tool.backendCommands ?? []);
  }

  /** Whether `name` can run here: the loop answers it, or its executor's commands all exist. */
  isInstalled(name: string, hasCommand: (command: string) => boolean): boolean {
    if (LOOP_HANDLED_TOOL_NAMES.has(name)) return true;
    const tool = this.tools.get(name);
    return tool !== undefined && (tool.backendCommands ?? []).every(hasCommand);
  }
}

/** The registry of this interface session. */
export const toolRegistry = new ToolRegistry();
