// Routes one tool call to its executor and turns every failure except cancellation into an
// error result.
import { errorMessage } from '../lib/backend';
import { capabilityRefusal } from './catalog';
import { isAbortError } from './errors';
import { type ExtensionToolRegistry, extensionToolRegistry } from './extension-tools';
import { type ToolRegistry, toolRegistry } from './tool-registry';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from './types';

export interface DispatchSources {
  registry?: ToolRegistry;
  extensions?: ExtensionToolRegistry;
}

export function errorResult(call: ToolCall, content: string): ToolCallResult {
  return { toolCallId: call.id, content, isError: true };
}

/**
 * Runs one call (the permission check has already passed). Resolves with the result; rejects
 * only with an abort error.
 */
export async function dispatchToolCall(
  call: ToolCall,
  context: ToolExecutionContext,
  sources: DispatchSources = {},
): Promise<ToolCallResult> {
  const refusal = capabilityRefusal(call.name, context);
  if (refusal) return errorResult(call, refusal);
  const extensions = sources.extensions ?? extensionToolRegistry;
  if (extensions.find(call.name)) return extensions.call(call, context);
  const tool = (sources.registry ?? toolRegistry).get(call.name);
  if (!tool) return errorResult(call, `Unknown tool: ${call.name}`);
  try {
    return await tool.execute(call, context);
  } catch (error) {
    if (isAbortError(error)) throw error;
    return errorResult(call, `Tool execution error: ${errorMessage(error)}`);
  }
}
