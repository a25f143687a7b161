// What the app-management tools share: reading their inputs, shaping their answers, and turning
// a run into a registration whose failures come back as error results.
import { inputRefusal } from '../errors';
import type { BuiltinToolRegistration, ToolRegistry } from '../tool-registry';
import type { ToolCall, ToolCallResult, ToolDefinition, ToolExecutionContext } from '../types';

export type ToolInput = Record<string, unknown>;
export type ToolSchemaOf = Omit<ToolDefinition, 'name'>;
export type AppToolRun = (call: ToolCall, context: ToolExecutionContext) => Promise<ToolCallResult>;

export const answer = (call: ToolCall, content: string, isError = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
});

/** Two-space JSON, the form of every structured answer. */
export const pretty = (value: unknown) => JSON.stringify(value, null, 2);

/** A non-blank string, else undefined. */
export const str = (value: unknown) =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined;

export const num = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

export const objectSchema = (properties: Record<string, unknown>, required: string[] = []) => ({
  type: 'object' as const,
  properties,
  ...(required.length > 0 ? { required } : {}),
});

export const textProperty = (description: string) => ({ type: 'string', description });

/** A registration whose refused inputs become error results with their text. */
export function appToolRegistration(
  name: string,
  schema: ToolSchemaOf,
  run: AppToolRun,
  backendCommands: readonly string[] = [],
): BuiltinToolRegistration {
  return {
    name,
    definition: { name, ...schema },
    backendCommands,
    execute: async (call, context) => {
      try {
        return await run(call, context);
      } catch (error) {
        return answer(call, inputRefusal(error), true);
      }
    },
  };
}

/** One row of a tool family's table: what the model is told, the run, the backend it needs. */
export interface AppTool {
  schema: ToolSchemaOf;
  run: AppToolRun;
  backendCommands?: readonly string[];
}

/** Adds every tool of a family's table; returns a function that removes them again. */
export function registerAppTools(registry: ToolRegistry, tools: Record<string, AppTool>): () => void {
  const removals = Object.entries(tools).map(([name, tool]) =>
    registry.register(appToolRegistration(name, tool.schema, tool.run, tool.backendCommands)),
  );
  return () => removals.forEach((remove) => remove());
}
