// Remembered answers about MCP tools, answered on the window's card and saved in a real SQLite:
// each covers the one tool of the one server it was given for.
import { beforeEach, describe, expect, it } from 'vitest';
import { buildMcpToolName, parseMcpToolName } from '../../src/tools/mcp/mcp-tool-names';
import type { ApprovalDecision, ToolApprovals } from '../../src/tools/permissions/approvals';
import { checkToolPermission, type PermissionCheckServices } from '../../src/tools/permissions/check';
import type { PermissionOwner } from '../../src/tools/permissions/rule-store';
import { createWindowPermissionRequester } from '../../src/tools/permissions/window-permission';
import type { ToolCall } from '../../src/tools/types';
import { settle } from '../support/async';
import { useChatBackend } from '../support/chat-db';
import { savedRuleApprovals } from '../support/saved-rule-approvals';

const backend = useChatBackend();

const chat: PermissionOwner = { type: 'conversation', id: 'conv', label: 'this chat' };
const call = (serverId: string, toolName: string): ToolCall => ({
  id: `${serverId}-${toolName}`,
  name: buildMcpToolName(serverId, toolName),
  input: { path: 'README.md' },
});
const searchOfDocs = call('docs', 'search');
const deleteOfGithub = call('github', 'delete_file');
const deleteOfDocs = call('docs', 'delete_file');

let check: PermissionCheckServices;
let approvals: ToolApprovals;

beforeEach(async () => {
  ({ check, approvals } = await savedRuleApprovals(backend, {
    isMcpTool: (name) => parseMcpToolName(name) !== null,
  }));
});

const decisionOf = async (toolCall: ToolCall) =>
  (
    await checkToolPermission(
      toolCall,
      { owner: chat, permissionRuleOwner: chat, sessionId: 'sess' },
      check,
    )
  ).decision;

describe('a remembered answer about an MCP tool', () => {
  it.each<ApprovalDecision>(['always_allow', 'allow_session'])(
    'given with %s covers that tool of that server only',
    async (decision) => {
      const ask = createWindowPermissionRequester({ conversationId: 'conv', sessionId: 'sess' }, { approvals, check });
      const answer = ask(searchOfDocs);
      await settle(10);
      const pending = approvals.pendingFor('conv');
      expect(pending?.descriptor).toMatchObject({ title: 'Use an external tool', detail: 'docs · search' });
      await approvals.resolve(pending!.requestId, decision);
      await expect(answer).resolves.toBe('allow');

      expect(await decisionOf(searchOfDocs)).toBe('allow');
      expect(await decisionOf(deleteOfGithub)).toBe('ask');
      expect(await decisionOf(deleteOfDocs)).toBe('ask');
    },
  );

  it('saved under the key every MCP tool once shared allows none of them', async () => {
    await check.rules.saveAllowRule(chat, 'external.mcp');
    for (const toolCall of [searchOfDocs, deleteOfGithub]) expect(await decisionOf(toolCall)).toBe('ask');
  });
});
