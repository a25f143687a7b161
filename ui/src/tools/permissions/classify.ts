// Describes a tool call for the permission check: its rule key, risk and the texts shown when
// the user is asked.
import { mcpToolLabel } from '../mcp/mcp-tool-labels';
import { builtinTool } from '../tool-table';
import type { PermissionDescriptor, ToolCall } from '../types';
import { CLASSIFIERS, type ClassifyOptions, descriptor } from './classifiers';

export * from './classifiers';

/** The permission descriptor of a call: by the tool's class, else as an MCP or other external tool. */
export function classifyToolCall(call: ToolCall, options: ClassifyOptions): PermissionDescriptor {
  const { name, input } = call;
  const permission = builtinTool(name)?.permission;
  if (permission) return CLASSIFIERS[permission](input, options);
  if (options.isMcpTool?.(name)) {
    return descriptor(
      'external.mcp',
      'Use an external tool',
      'Uses a connected MCP tool.',
      'high',
      mcpToolLabel(name) ?? name,
      false,
    );
  }
  return descriptor(
    'external.other',
    'Use an external tool',
    'Uses a tool that may affect your project.',
    'high',
    name,
    false,
  );
}
