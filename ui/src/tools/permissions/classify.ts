// Describes a tool call for the permission check: its rule key, risk and the texts shown when
// the user is asked.
import { sha256Hex } from '../../lib/hash';
import { mcpToolLabel } from '../mcp/mcp-tool-labels';
import { parseMcpToolName } from '../mcp/mcp-tool-names';
import { builtinTool } from '../tool-table';
import type { PermissionDescriptor, ToolCall } from '../types';
import { CLASSIFIERS, type ClassifyOptions, descriptor } from './classifiers';

export * from './classifiers';

/**
 * The rule key of a call of an MCP tool: one of that tool of that server, so a remembered answer
 * covers no other tool and no other server (rules saved under the older shared key
 * `external.mcp` match none). A name without a known address is keyed by itself.
 */
function mcpToolRuleKey(name: string): string {
  const address = parseMcpToolName(name);
  return `external.mcp.${sha256Hex(JSON.stringify(address ? [address.serverId, address.toolName] : [name]))}`;
}

/** The permission descriptor of a call: by the tool's class, else as an MCP or other external tool. */
export function classifyToolCall(call: ToolCall, options: ClassifyOptions): PermissionDescriptor {
  const { name, input } = call;
  const permission = builtinTool(name)?.permission;
  if (permission) return CLASSIFIERS[permission](input, options);
  if (options.isMcpTool?.(name)) {
    return descriptor(
      mcpToolRuleKey(name),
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
