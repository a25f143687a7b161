import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import {
  type ApprovalDecision,
  listenForOutsideApprovalAnswers,
  RESOLVE_PENDING_APPROVAL_EVENT,
  ToolApprovals,
  useApprovalStore,
} from '../../src/tools/permissions/approvals';
import { PendingApprovalMirror } from '../../src/tools/permissions/pending-approval-mirror';
import type {
  PermissionOwner,
  PermissionRuleStore,
  SavedPermissionRule,
} from '../../src/tools/permissions/rule-store';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import { createWindowPermissionRequester } from '../../src/tools/permissions/window-permission';
import { SessionTaskLists } from '../../src/tools/tasks/task-store';
import type { SessionTask } from '../../src/data/session-tasks';
import type { PermissionAnswer, ToolCall } from '../../src/tools/types';
import { settle } from '../support/async';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

class MemoryRules implements PermissionRuleStore {
  saved: { owner: string; ruleKey: string }[] = [];
  async rulesFor(owner: Pick<PermissionOwner, 'type' | 'id'>): Promise<SavedPermissionRule[]> {
    return this.saved
      .filter((rule) => rule.owner === `${owner.type}:${owner.id}`)
      .map((rule) => ({ ruleKey: rule.ruleKey, action: 'allow' }));
  }
  async saveAllowRule(owner: Pick<PermissionOwner, 'type' | 'id'>, ruleKey: string) {
    this.saved.push({ owner: `${owner.type}:${owner.id}`, ruleKey });
  }
}

const call = (name: string, input: Record<string, unknown>): ToolCall => ({
  id: `call-${name}`,
  name,
  input,
});
const writeCall = call('write_file', { path: 'src/a.ts', content: 'x' });
const task = (id: string, status: SessionTask['status']): SessionTask => ({
  id,
  title: id,
  status,
  detail: null,
});

let bridge: FakeBridge;
let rules: MemoryRules;
let grants: SessionApprovals;
let lists: SessionTaskLists;
let approvals: ToolApprovals;
let store: typeof useApprovalStore;

function setUp(pendingCommands: boolean) {
  bridge = installFakeBridge();
  if (pendingCommands) {
    bridge.commands.set('mcp_upsert_pending_approval', () => null);
    bridge.commands.set('mcp_remove_pending_approval', () => null);
  }
  rules = new MemoryRules();
  grants = new SessionApprovals();
  lists = new SessionTaskLists(create(() => ({ tasksBySession: {} })));
  lists.load('sess', [task('plan', 'completed'), task('edit', 'in_progress')]);
  store = create(() => ({ pendingByConversation: {} }));
  approvals = new ToolApprovals({
    rules,
    sessionApprovals: grants,
    tasks: lists,
    store,
    mirror: new PendingApprovalMirror(),
    now: () => 1234,
  });
}

function requester(options: { agent?: { id: string; name?: string }; signal?: AbortSignal } = {}) {
  return createWindowPermissionRequester(
    { conversationId: 'conv', sessionId: 'sess', workspacePath: '/w', ...options },
    { approvals, check: { rules, sessionApprovals: grants } },
  );
}

async function askAndAnswer(
  toolCall: ToolCall,
  decision: ApprovalDecision,
  ask = requester(),
): Promise<PermissionAnswer> {
  const answer = ask(toolCall);
  await settle(10);
  const pending = store.getState().pendingByConversation.conv;
  expect(pending?.toolCall).toEqual(toolCall);
  await approvals.resolve(pending!.requestId, decision);
  return answer;
}

afterEach(() => {
  delete window.__TARN_IPC__;
});

describe('with the backend pending-approval commands', () => {
  beforeEach(() => setUp(true));

  it('allows workspace reads without asking', async () => {
    await expect(requester()(call('read_file', { path: 'a' }))).resolves.toBe('allow');
    expect(bridge.calls).toEqual([]);
  });

  it('mirrors the request, marks the task, and clears both when answered', async () => {
    const answer = requester()(writeCall);
    await settle(10);
    const pending = store.getState().pendingByConversation.conv!;
    expect(bridge.callsOf('mcp_upsert_pending_approval')).toEqual([
      {
        request: {
          id: pending.requestId,
          source: 'conversation',
          sessionId: 'sess',
          botId: null,
          senderId: null,
          senderName: null,
          channelId: null,
          chatId: null,
          code: null,
          toolName: 'write_file',
          title: 'Change files',
          description: 'Changes a file in its workspace.',
          detail: 'src/a.ts',
          allowLabel: 'Allow Once',
          rememberLabel: 'Allow Similar',
          denyLabel: 'Deny',
          createdAt: 1234,
          expiresAt: null,
        },
      },
    ]);
    expect(lists.tasksOf('sess')[1]).toEqual({
      id: 'edit',
      title: 'edit',
      status: 'waiting_on_approval',
      detail: 'Change files',
    });

    await approvals.resolve(pending.requestId, 'allow');
    await expect(answer).resolves.toBe('allow');
    expect(bridge.callsOf('mcp_remove_pending_approval')).toEqual([{ requestId: pending.requestId }]);
    expect(store.getState().pendingByConversation).toEqual({});
    expect(lists.tasksOf('sess')[1]?.status).toBe('in_progress');
  });

  it.each([
    { decision: 'allow', answer: 'allow', saved: [], again: 'ask' },
    { decision: 'deny', answer: 'deny', saved: [], again: 'ask' },
    { decision: 'always_allow', answer: 'allow', saved: ['files.write.workspace'], again: 'allow' },
    { decision: 'bypass_all', answer: 'allow', saved: ['__all_tool_requests__'], again: 'allow' },
    { decision: 'allow_session', answer: 'allow', saved: [], again: 'allow' },
  ] as const)(
    '$decision answers $answer, saves $saved, and the next same call is $again',
    async ({ decision, answer, saved, again }) => {
      await expect(askAndAnswer(writeCall, decision)).resolves.toBe(answer);
      expect(rules.saved).toEqual(saved.map((ruleKey) => ({ owner: 'conversation:conv', ruleKey })));
      const next = requester()(writeCall);
      await settle(10);
      const asked = store.getState().pendingByConversation.conv !== undefined;
      expect(asked ? 'ask' : 'allow').toBe(again);
      if (asked) await approvals.resolve(store.getState().pendingByConversation.conv!.requestId, 'deny');
      await next;
    },
  );

  it('marks the task blocked when denied', async () => {
    await askAndAnswer(writeCall, 'deny');
    expect(lists.tasksOf('sess')[1]).toEqual({
      id: 'edit',
      title: 'edit',
      status: 'blocked',
      detail: 'Approval denied',
    });
  });

  it('saves the prefix rule for a shell command and lets later commands with that prefix run', async () => {
    await expect(askAndAnswer(call('shell', { command: 'npm test' }), 'always_allow_prefix')).resolves.toBe(
      'allow',
    );
    expect(rules.saved).toEqual([{ owner: 'conversation:conv', ruleKey: 'terminal.prefix:npm test' }]);
    await expect(requester()(call('shell', { command: 'npm test -- --watch' }))).resolves.toBe('allow');
  });

  it('reads the saved rules once per turn, and again after an answer', async () => {
    const asked: string[] = [];
    const rulesFor = rules.rulesFor.bind(rules);
    rules.rulesFor = (owner) => (asked.push(`${owner.type}:${owner.id}`), rulesFor(owner));
    rules.saved.push({ owner: 'conversation:conv', ruleKey: 'web.access' });
    const ask = requester();
    for (const url of ['https://a.example', 'https://b.example']) {
      await expect(ask(call('web_fetch', { url }))).resolves.toBe('allow');
    }
    expect(asked).toEqual(['conversation:conv']);
    await expect(askAndAnswer(writeCall, 'always_allow', ask)).resolves.toBe('allow');
    await expect(ask(writeCall)).resolves.toBe('allow');
    expect(asked).toEqual(['conversation:conv', 'conversation:conv']);
    // The next turn reads them anew.
    await requester()(call('web_fetch', { url: 'https://c.example' }));
    expect(asked).toHaveLength(3);
  });

  it('asks on behalf of an agent but saves the choice for the chat', async () => {
    const ask = requester({ agent: { id: 'bot1', name: 'Ada' } });
    const answer = ask(call('history_search', { query: 'q' }));
    await settle(10);
    const pending = store.getState().pendingByConversation.conv!;
    expect(pending.owner).toEqual({ type: 'bot', id: 'bot1', label: 'Ada' });
    expect((bridge.callsOf('mcp_upsert_pending_approval')[0]?.request as { botId: string }).botId).toBe('bot1');
    await approvals.resolve(pending.requestId, 'always_allow');
    await answer;
    expect(rules.saved).toEqual([{ owner: 'conversation:conv', ruleKey: 'history.search' }]);
    await expect(ask(call('history_fetch', { chat_id: 'c9' }))).resolves.toBe('allow');
  });

  it('denies a waiting request when the turn stops', async () => {
    const controller = new AbortController();
    const answer = requester({ signal: controller.signal })(writeCall);
    await settle(10);
    controller.abort();
    await expect(answer).resolves.toBe('deny');
    expect(store.getState().pendingByConversation).toEqual({});
    expect(lists.tasksOf('sess')[1]?.status).toBe('blocked');
  });

  it('denies without asking when the turn has already stopped', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(requester({ signal: controller.signal })(writeCall)).resolves.toBe('deny');
    expect(store.getState().pendingByConversation).toEqual({});
    expect(bridge.callsOf('mcp_upsert_pending_approval')).toEqual([]);
  });

  it('takes answers from outside MCP clients by request id, agents first', async () => {
    const agentAnswers: string[] = [];
    const unlisten = await listenForOutsideApprovalAnswers(approvals, (requestId) => {
      agentAnswers.push(requestId);
      return requestId === 'agent-request';
    });
    const answer = requester()(writeCall);
    await settle(10);
    const { requestId } = store.getState().pendingByConversation.conv!;
    bridge.emit(RESOLVE_PENDING_APPROVAL_EVENT, { requestId: 'agent-request', decision: 'deny' });
    bridge.emit(RESOLVE_PENDING_APPROVAL_EVENT, { requestId, decision: 'not-a-decision' });
    bridge.emit(RESOLVE_PENDING_APPROVAL_EVENT, { requestId, decision: 'allow_session' });
    await expect(answer).resolves.toBe('allow');
    expect(agentAnswers).toEqual(['agent-request', requestId]);
    expect(grants.covers('sess', 'anyone', 'files.write.workspace', 'medium')).toBe(true);
    unlisten();
  });

  it('answers false for an unknown request id', async () => {
    await expect(approvals.resolve('nope', 'allow')).resolves.toBe(false);
  });

  it('replaces an earlier waiting request of the same chat with a denial', async () => {
    const first = requester()(writeCall);
    await settle(10);
    const second = requester()(call('edit_file', { path: 'b' }));
    await expect(first).resolves.toBe('deny');
    await settle(10);
    expect(store.getState().pendingByConversation.conv?.toolCall.name).toBe('edit_file');
    await approvals.resolve(store.getState().pendingByConversation.conv!.requestId, 'allow');
    await expect(second).resolves.toBe('allow');
  });
});

describe('when the backend pending-approval commands fail', () => {
  beforeEach(() => setUp(false));

  it('asks in the window and mirrors every request', async () => {
    await expect(askAndAnswer(writeCall, 'allow')).resolves.toBe('allow');
    await expect(askAndAnswer(call('edit_file', { path: 'b' }), 'deny')).resolves.toBe('deny');
    expect(bridge.calls.map((c) => c.cmd)).toEqual([
      'mcp_upsert_pending_approval',
      'mcp_remove_pending_approval',
      'mcp_upsert_pending_approval',
      'mcp_remove_pending_approval',
    ]);
  });

  it('keeps mirroring after other failures', async () => {
    bridge.commands.set('mcp_upsert_pending_approval', () => {
      throw 'database is locked';
    });
    bridge.commands.set('mcp_remove_pending_approval', () => null);
    await expect(askAndAnswer(writeCall, 'allow')).resolves.toBe('allow');
    await expect(askAndAnswer(writeCall, 'allow')).resolves.toBe('allow');
    expect(bridge.callsOf('mcp_upsert_pending_approval')).toHaveLength(2);
    expect(bridge.callsOf('mcp_remove_pending_approval')).toHaveLength(2);
  });
});
