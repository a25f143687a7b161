// The loop's services over the application's tool layer, request tracking and log.
import { KeptReads } from '../../data/kept-reads';
import { redactPromptTexts, redactToolOutputText } from '../../data-protection';
import { logEvent } from '../../lib/logger';
import { startModelRequest } from '../../models/tasks/app-wiring';
import { appMcpToolHost, listAllMcpTools } from '../../tools';
import { createToolHost, type AgentLoopServices } from './services';

/**
 * Services for one turn in the window, the tools of the connected MCP servers among them, listed
 * once for the turn (its prompt and its loop both ask), and Data Protection's redaction of tool
 * outputs and of what the user writes during the turn; the turn rules join when given.
 */
export function createAppLoopServices(
  extra: Pick<AgentLoopServices, 'rules' | 'mcp' | 'redactToolOutput'> = {},
): AgentLoopServices {
  const reads = new KeptReads();
  return {
    tools: createToolHost({
      listMcpTools: () => reads.read('mcp-tools', [], listAllMcpTools),
    }),
    startModelRequest,
    log: logEvent,
    mcp: appMcpToolHost,
    redactToolOutput: redactToolOutputText,
    redactUserTexts: redactPromptTexts,
    ...extra,
  };
}
