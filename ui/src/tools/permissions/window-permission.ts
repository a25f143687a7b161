// The permission callback the agent loop gets for a chat in the window.
import type { DirectoryAccessEntry, PermissionAnswer, ToolCall } from '../types';
import type { ToolApprovals } from './approvals';
import { KeptReads } from '../../data/kept-reads';
import { checkToolPermission, keptCheckServices, type PermissionCheckServices } from './check';
import { grantOutsideAccess, outsideAccessOf } from './outside-access';
import type { PermissionOwner } from './rule-store';

export interface WindowChatPermissionOptions {
  conversationId: string;
  sessionId?: string;
  /** Set when the chat is addressed to a selected agent. */
  agent?: { id: string; name?: string };
  workspacePath?: string;
  directoryAccess?: readonly DirectoryAccessEntry[];
  /** Set when the chat's tools run in an agent's container, which sees no other host folder. */
  containerBotId?: string;
  /** The turn's cancellation; a waiting request is then denied. */
  signal?: AbortSignal;
}

export function conversationOwner(conversationId: string): PermissionOwner {
  return { type: 'conversation', id: conversationId, label: 'this chat' };
}

/**
 * Checks each call and asks in the window when needed; a requester serves one turn, which reads
 * the saved rules once (and again after the window stored one). The window passes no approval
 * mode, runtime or access switches: an agent owner is judged as balanced, commands as host
 * commands. A call allowed to reach a path outside the chat's folders gets that access for
 * itself; in a container, where no approval could make such a path reachable, nothing is asked
 * and the executor refuses the path.
 */
export function createWindowPermissionRequester(
  options: WindowChatPermissionOptions,
  services: { approvals: ToolApprovals; check: PermissionCheckServices },
): (call: ToolCall) => Promise<PermissionAnswer> {
  const reads = new KeptReads();
  const check = keptCheckServices(services.check, reads);
  const chat = conversationOwner(options.conversationId);
  const owner: PermissionOwner = options.agent
    ? { type: 'bot', id: options.agent.id, label: options.agent.name || 'this agent' }
    : chat;
  return async (call) => {
    const verdict = await checkToolPermission(
      call,
      {
        owner,
        permissionRuleOwner: chat,
        sessionId: options.sessionId,
        workspacePath: options.workspacePath,
        directoryAccess: options.directoryAccess,
      },
      check,
    );
    if (verdict.decision === 'deny') return 'deny';
    // The container executor refuses the path itself, with the reason.
    if (options.containerBotId && outsideAccessOf(verdict.descriptor)) return 'allow';
    let answer: PermissionAnswer = 'allow';
    if (verdict.decision === 'ask') {
      // An answer may store a rule: the next call reads them again.
      answer = await services.approvals
        .request({
          conversationId: options.conversationId,
          sessionId: options.sessionId,
          owner,
          ruleOwner: chat,
          toolCall: call,
          descriptor: verdict.descriptor,
          signal: options.signal,
        })
        .finally(() => reads.clear());
    }
    if (answer === 'allow') grantOutsideAccess(call, verdict.descriptor);
    return answer;
  };
}
