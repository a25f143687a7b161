// Routes one tool call to its executor and turns every failure except cancellation into an
// error result.
import { errorMessage } from '../lib/backend';
import { capabilityRefusal } from './catalog';
import { isAbortError } from '../lib/errors';
import { type ExtensionToolRegistry, extensionToolRegistry } from './extension-tools';
import { type ToolRegistry, toolRegistry } from './tool-registry';
import type { ToolCall, ToolCallResult, ToolCapabilityFlags, ToolExecutionContext } from './types';

export interface DispatchSources {
  registry?: ToolRegistry;
  extensions?: ExtensionToolRegistry;
}

export function errorResult(call: ToolCall, content: string): ToolCallResult {
  return { toolCallId: call.id, content, isError: true };
}

/** A call of a tool the turn cannot run: why the flags refuse it, else that it is unknown. */
export function unavailableToolResult(call: ToolCall, flags: ToolCapabilityFlags): ToolCallResult {
  return errorResult(call, capabilityRefusal(call.name, flags) ?? `Unknown tool: ${call.name}`);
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
  if (capabilityRefusal(call.name, context)) return unavailableToolResult(call, context);
  const extensions = sources.extensions ?? extensionToolRegistry;
  if (extensions.find(call.name)) return extensions.call(call, context);
  const tool = (sources.registry ?? toolRegistry).get(call.name);
  if (!tool) return unavailableToolResult(call, context);
  try {
    return await tool.execute(call, context);
  } catch (error) {
    if (isAbortError(error)) throw error;
    return errorResult(call, `Tool execution error: ${errorMessage(error)}`);
  }
}
