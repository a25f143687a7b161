// The approval tools of a chat over a real chat-approval registry, the window's approval flow and
// saved rules in a real SQLite.
import { beforeEach, describe, expect, it } from 'vitest';
import { BotApprovalRegistry, type CreateBotApproval } from '../../src/agents/approvals/registry';
import { approvalTools } from '../../src/agents/tools/approval-tools';
import { getAppDb } from '../../src/data/app-db';
import { ToolApprovals, useApprovalStore } from '../../src/tools/permissions/approvals';
import { SqlPermissionRuleStore } from '../../src/tools/permissions/rule-store';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { PermissionDescriptor, ToolCallResult, ToolExecutionContext } from '../../src/tools/types';
import { freshSchemaSource } from '../support/backend-schema';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
// The backend's unique index that saving a rule upserts on.
const ruleIndex = /CREATE UNIQUE INDEX idx_permission_rules_owner_rule[^;]*;/.exec(freshSchemaSource)?.[0];

const descriptor = (ruleKey = 'web.access'): PermissionDescriptor => ({
  ruleKey,
  title: 'Go online',
  description: 'Looks something up on the public web.',
  detail: 'https://example.com',
  risk: 'medium',
  rememberLabel: 'Allow Similar',
  allowLabel: 'Allow Once',
  denyLabel: 'Deny',
  chatAnswerAllowed: true,
});

let registry: BotApprovalRegistry;
let approvals: ToolApprovals;
let tools: ToolRegistry;
let decisions: string[];

beforeEach(async () => {
  backend.sqlite.run(ruleIndex?.replace('CREATE UNIQUE INDEX', 'CREATE UNIQUE INDEX IF NOT EXISTS') ?? '');
  const grants = new SessionApprovals();
  const rules = new SqlPermissionRuleStore(await getAppDb());
  useApprovalStore.setState({ pendingByConversation: {} });
  registry = new BotApprovalRegistry({ grants });
  approvals = new ToolApprovals({ rules });
  decisions = [];
  tools = new ToolRegistry();
  for (const tool of approvalTools({ registry, approvals, rules, grants })) tools.register(tool);
  backend.commands.set('mcp_upsert_pending_approval', () => null);
  backend.commands.set('mcp_remove_pending_approval', () => null);
});

function agentRequest(fields: Partial<CreateBotApproval> = {}) {
  return registry.create({
    sessionId: 's1',
    botId: 'a1',
    conversationId: null,
    senderId: 'telegram:ch:42',
    senderName: 'Ana',
    channelId: 'ch',
    chatId: 'tg:42',
    toolCall: { id: 't1', name: 'web_fetch', input: { url: 'https://example.com' } },
    descriptor: descriptor(),
    resolveDecision: (decision) => decisions.push(decision),
    ...fields,
  });
}

function run(name: string, input: Record<string, unknown> = {}, context: ToolExecutionContext = {}): Promise<ToolCallResult> {
  const tool = tools.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: `call-${name}`, name, input }, context);
}

describe('approval tools', () => {
  it('list nothing, then the agent approval and the window request', async () => {
    expect((await run('list_pending_approvals')).content).toBe('No approvals are currently pending.');
    const request = agentRequest();
    const answered = approvals.request({
      conversationId: 'conv-1',
      sessionId: 's2',
      owner: { type: 'conversation', id: 'conv-1', label: 'this chat' },
      ruleOwner: { type: 'conversation', id: 'conv-1', label: 'this chat' },
      toolCall: { id: 'w1', name: 'shell', input: { command: 'ls' } },
      descriptor: descriptor('terminal.host.read.ls'),
    });
    const listed = JSON.parse((await run('list_pending_approvals')).content) as Record<string, unknown>[];
    expect(listed.map((entry) => [entry.source, entry.tool_name])).toEqual([
      ['bot', 'web_fetch'],
      ['conversation', 'shell'],
    ]);
    expect(listed[0]).toMatchObject({ request_id: request.id, code: request.code, bot_id: 'a1' });
    const onlyBots = JSON.parse((await run('list_pending_approvals', { source: 'bot' })).content) as unknown[];
    expect(onlyBots).toHaveLength(1);

    const windowId = String(listed[1]?.request_id);
    const resolved = JSON.parse((await run('respond_pending_approval', { request_id: windowId, decision: 'allow' })).content);
    expect(resolved).toEqual({
      request_id: windowId,
      source: 'conversation',
      decision: 'allow',
      session_id: 's2',
      tool_name: 'shell',
      resolved_count: 1,
    });
    expect(await answered).toBe('allow');
  });

  it('hides another sender and session from a calling agent turn', async () => {
    const request = agentRequest();
    const stranger = { sessionId: 's1', requesterId: 'telegram:ch:666' };
    expect((await run('list_pending_approvals', {}, stranger)).content).toBe('No approvals are currently pending.');
    expect(await run('respond_pending_approval', { request_id: request.id, decision: 'allow' }, stranger)).toMatchObject({
      content: `Pending approval ${request.id} not found.`,
      isError: true,
    });
    expect(await run('respond_pending_approval', { request_id: request.id, decision: 'allow' }, { sessionId: 'other' })).toMatchObject({
      isError: true,
    });
    expect(decisions).toEqual([]);
  });

  it('grants the session and resolves every matching request of that sender', async () => {
    const first = agentRequest();
    agentRequest({ toolCall: { id: 't2', name: 'web_search', input: { query: 'x' } } });
    agentRequest({ senderId: 'telegram:ch:7' });
    const result = JSON.parse(
      (await run('respond_pending_approval', { request_id: first.id, decision: 'allow_session' })).content,
    );
    expect(result).toEqual({
      request_id: first.id,
      source: 'bot',
      decision: 'allow_session',
      bot_id: 'a1',
      session_id: 's1',
      tool_name: 'web_fetch',
      resolved_count: 2,
    });
    expect(decisions).toEqual(['allow', 'allow']);
    expect(registry.list()).toHaveLength(1);
  });

  it('saves the rule for the agent on always_allow', async () => {
    const request = agentRequest();
    await run('respond_pending_approval', { request_id: request.id, decision: 'always_allow' });
    expect(backend.sqlite.query('SELECT owner_type, owner_id, rule_key, action FROM permission_rules')).toEqual([
      { owner_type: 'bot', owner_id: 'a1', rule_key: 'web.access', action: 'allow' },
    ]);
    expect(decisions).toEqual(['allow']);
  });

  it.each([{}, { request_id: 'x' }, { request_id: 'x', decision: 'always_allow_prefix' }, { request_id: ' ', decision: 'allow' }])(
    'refuses %j',
    async (input) => {
      expect((await run('respond_pending_approval', input)).content).toBe(
        'respond_pending_approval requires request_id and decision=allow|allow_session|always_allow|bypass_all|deny.',
      );
    },
  );

  it('answers an unknown request as not found', async () => {
    expect((await run('respond_pending_approval', { request_id: 'gone', decision: 'deny' })).content).toBe(
      'Pending approval gone not found.',
    );
  });
});
