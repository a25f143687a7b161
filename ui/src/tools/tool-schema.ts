// Model-facing tool definitions whose input is an object of the given properties.
import type { JsonObject, ToolDefinition } from './types';

/** A definition without its name; the tool table adds the name. */
export type ToolSchema = Omit<ToolDefinition, 'name'>;

export function toolSchema(description: string, properties: JsonObject = {}, required: string[] = []): ToolSchema {
  return {
    description,
    input_schema: { type: 'object', properties, ...(required.length > 0 ? { required } : {}) },
  };
}

export function toolDefinition(
  name: string,
  description: string,
  properties: JsonObject = {},
  required: string[] = [],
): ToolDefinition {
  return { name, ...toolSchema(description, properties, required) };
}
