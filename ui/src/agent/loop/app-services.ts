// The loop's services over the application's tool layer, request tracking and log.
import { logEvent } from '../../lib/logger';
import { startModelRequest } from '../../models/tasks/app-wiring';
import { createToolHost, type AgentLoopServices } from './services';

/** Services for turns in the window; the turn rules, MCP and Data Protection join when given. */
export function createAppLoopServices(
  extra: Pick<AgentLoopServices, 'rules' | 'mcp' | 'redactToolOutput'> = {},
): AgentLoopServices {
  return { tools: createToolHost(), startModelRequest, log: logEvent, ...extra };
}
