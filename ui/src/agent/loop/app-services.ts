// The loop's services over the application's tool layer, request tracking and log.
import { logEvent } from '../../lib/logger';
import { startModelRequest } from '../../models/tasks/app-wiring';
import { appMcpToolHost, listAllMcpTools } from '../../tools/mcp/mcp-tools';
import { createToolHost, type AgentLoopServices } from './services';

/**
 * Services for turns in the window, the tools of the connected MCP servers among them; the turn
 * rules and Data Protection join when given.
 */
export function createAppLoopServices(
  extra: Pick<AgentLoopServices, 'rules' | 'mcp' | 'redactToolOutput'> = {},
): AgentLoopServices {
  return {
    tools: createToolHost({ listMcpTools: listAllMcpTools }),
    startModelRequest,
    log: logEvent,
    mcp: appMcpToolHost,
    ...extra,
  };
}
