// A call that reaches outside the chat's folders runs exactly when its approval (or a saved
// choice) allowed it: the window requester grants that call, and the host executor honours it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import {
  type ApprovalDecision,
  ToolApprovals,
  type useApprovalStore,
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
import type { JsonObject, PermissionAnswer, ToolCall } from '../../src/tools/types';
import { checkAccess } from '../../src/tools/workspace/access';
import { runWorkspaceTool } from '../../src/tools/workspace/run-workspace-tool';
import type { WorkspaceToolDeps } from '../../src/tools/workspace/workspace-deps';
import { settle } from '../support/async';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const WORKSPACE = '/home/u/repo';
/** The folders that exist outside the workspace. */
const FOLDERS = ['/', '/etc', '/tmp', '/tmp/out', '/home/u/sibling', '/var', '/opt'];

class MemoryRules implements PermissionRuleStore {
  keys: string[] = [];
  async rulesFor(): Promise<SavedPermissionRule[]> {
    return this.keys.map((ruleKey) => ({ ruleKey, action: 'allow' }));
  }
  async saveAllowRule(_owner: Pick<PermissionOwner, 'type' | 'id'>, ruleKey: string) {
    this.keys.push(ruleKey);
  }
}

let bridge: FakeBridge;
let rules: MemoryRules;
let approvals: ToolApprovals;
let store: typeof useApprovalStore;

const deps: WorkspaceToolDeps = {
  scope: {
    conversationDirectories: async () => ({
      workspacePath: WORKSPACE,
      directoryAccess: [{ path: '/srv/docs', access: 'read_only' }],
    }),
    conversationOfSession: async () => ({ id: 'conv' }),
    shellFolder: async () => null,
  },
  checkpoint: async () => undefined,
  storeShellOutcome: async () => undefined,
  contextSaverEnabled: async () => false,
  sandboxAccess: async () => ({ sshAgent: false, credentials: [] }),
};

beforeEach(() => {
  bridge = installFakeBridge();
  for (const command of ['tool_read_file', 'tool_write_file', 'tool_grep', 'tool_glob']) {
    bridge.commands.set(command, () => ({ success: true, output: `${command} done` }));
  }
  bridge.commands.set('mcp_upsert_pending_approval', () => null);
  bridge.commands.set('mcp_remove_pending_approval', () => null);
  bridge.commands.set('workspace_path_status', (args) => {
    const isDirectory = FOLDERS.includes((args as { path: string }).path);
    return { exists: isDirectory, isDirectory };
  });
  rules = new MemoryRules();
  store = create(() => ({ pendingByConversation: {} }));
  approvals = new ToolApprovals({
    rules,
    sessionApprovals: new SessionApprovals(),
    tasks: new SessionTaskLists(create(() => ({ tasksBySession: {} }))),
    store,
    mirror: new PendingApprovalMirror(),
  });
});
afterEach(() => {
  delete window.__TARN_IPC__;
});

function requester(containerBotId?: string) {
  return createWindowPermissionRequester(
    {
      conversationId: 'conv',
      sessionId: 'sess',
      workspacePath: WORKSPACE,
      directoryAccess: [{ path: '/srv/docs', access: 'read_only' }],
      containerBotId,
    },
    { approvals, check: { rules, sessionApprovals: new SessionApprovals() } },
  );
}

/** Asks for `call` and answers the card with `decision`. */
async function answer(
  ask: (call: ToolCall) => Promise<PermissionAnswer>,
  call: ToolCall,
  decision: ApprovalDecision,
): Promise<PermissionAnswer> {
  const asked = ask(call);
  await settle(10);
  const pending = store.getState().pendingByConversation.conv;
  expect(pending).toBeDefined();
  await approvals.resolve(pending!.requestId, decision);
  return asked;
}

const toolCall = (name: string, input: JsonObject): ToolCall => ({ id: 'call-1', name, input });
const context = { conversationId: 'conv', sessionId: 'sess' };

describe('an approved call outside the folders', () => {
  it.each<[string, JsonObject, string, JsonObject]>([
    [
      'read_file',
      { path: '/etc/hosts' },
      'tool_read_file',
      { path: '/etc/hosts', workspaceRoot: '/etc' },
    ],
    [
      'write_file',
      { path: '/tmp/out/notes.md', content: 'x' },
      'tool_write_file',
      { path: '/tmp/out/notes.md', content: 'x', workspaceRoot: '/tmp/out' },
    ],
    [
      'write_file',
      { path: '/tmp/new/deep/a.txt', content: 'x' },
      'tool_write_file',
      { path: '/tmp/new/deep/a.txt', content: 'x', workspaceRoot: '/tmp' },
    ],
    [
      'write_file',
      { path: '../sibling/a.txt', content: 'x' },
      'tool_write_file',
      { path: '/home/u/sibling/a.txt', content: 'x', workspaceRoot: '/home/u/sibling' },
    ],
    [
      'grep',
      { pattern: 'x', path: '/var/log' },
      'tool_grep',
      { pattern: 'x', path: '/var/log', workspaceRoot: '/var' },
    ],
    [
      'glob',
      { pattern: '*', cwd: '/opt/tools' },
      'tool_glob',
      { pattern: '*', cwd: '/opt/tools', workspaceRoot: '/opt' },
    ],
  ])('%s %j runs once allowed', async (name, input, command, sent) => {
    const call = toolCall(name, input);
    await expect(answer(requester(), call, 'allow')).resolves.toBe('allow');
    const result = await runWorkspaceTool(call, context, deps);
    expect(result).toMatchObject({ isError: false, content: `${command} done` });
    expect(bridge.callsOf(command)).toEqual([expect.objectContaining(sent)]);
  });

  it.each<ApprovalDecision>(['allow', 'allow_session', 'always_allow', 'bypass_all'])(
    'runs after "%s", and a remembered choice lets the next such call run without asking',
    async (decision) => {
      const ask = requester();
      const first = toolCall('read_file', { path: '/etc/hosts' });
      await answer(ask, first, decision);
      await expect(runWorkspaceTool(first, context, deps)).resolves.toMatchObject({
        isError: false,
      });
      if (decision === 'allow' || decision === 'allow_session') return;
      const next = toolCall('read_file', { path: '/etc/passwd.d/x' });
      await expect(ask(next)).resolves.toBe('allow');
      await expect(runWorkspaceTool(next, context, deps)).resolves.toMatchObject({
        isError: false,
      });
    },
  );

  it('is refused when denied, and an approval grants only its own call', async () => {
    const denied = toolCall('read_file', { path: '/etc/hosts' });
    await expect(answer(requester(), denied, 'deny')).resolves.toBe('deny');
    const allowed = toolCall('read_file', { path: '/etc/hosts' });
    await answer(requester(), allowed, 'allow');
    // Same id and input, but never approved.
    const copy = { ...allowed, input: { ...allowed.input } };
    await expect(runWorkspaceTool(copy, context, deps)).resolves.toEqual({
      toolCallId: 'call-1',
      content: 'Access denied: path is outside the configured directories',
      isError: true,
    });
    expect(bridge.callsOf('tool_read_file')).toEqual([]);
  });

  it('a read approval does not open writes, and read-only folders stay closed', async () => {
    const read = toolCall('read_file', { path: '/etc/hosts' });
    await answer(requester(), read, 'allow');
    const write = { ...read, name: 'write_file', input: { path: '/etc/hosts', content: 'x' } };
    await expect(runWorkspaceTool(write, context, deps)).resolves.toMatchObject({
      content: 'Access denied: path is outside the configured directories',
    });
    const readOnly = toolCall('write_file', { path: '/srv/docs/a.md', content: 'x' });
    await expect(requester()(readOnly)).resolves.toBe('deny');
    expect(bridge.callsOf('tool_write_file')).toEqual([]);
  });

  it('is not asked for in a container, whose executor refuses the path', async () => {
    const call = toolCall('read_file', { path: '/etc/hosts' });
    await expect(requester('agent-1')(call)).resolves.toBe('allow');
    expect(store.getState().pendingByConversation).toEqual({});
    expect(bridge.callsOf('mcp_upsert_pending_approval')).toEqual([]);
  });
});

describe('the access an approval grants outside the folders', () => {
  const scope = { workspacePath: WORKSPACE, directories: [], sessionFolder: null };

  it('an approved read of a call never lets that same call write there', async () => {
    const call = toolCall('read_file', { path: '/etc/hosts' });
    await answer(requester(), call, 'allow');
    expect(checkAccess('/etc/hosts', scope, 'read', call)).toMatchObject({ ok: true, outside: true });
    expect(checkAccess('/etc/hosts', scope, 'write', call)).toEqual({
      ok: false,
      error: 'Access denied: path is outside the configured directories',
      outside: true,
    });
  });

  it('an approved write covers the reads of that call', async () => {
    const call = toolCall('write_file', { path: '/tmp/out/notes.md', content: 'x' });
    await answer(requester(), call, 'allow');
    for (const mode of ['write', 'read'] as const) {
      expect(checkAccess('/tmp/out/notes.md', scope, mode, call)).toMatchObject({ ok: true, outside: true });
    }
  });
});
