import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PermissionDescriptor, SessionTask } from '../../src/tools';
import { RESOLVE_PENDING_APPROVAL_EVENT } from '../../src/tools/permissions/approvals';
import { prepareLikeBackend } from '../support/app-db';
import { settle } from '../support/async';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;

beforeEach(() => {
  backend = installFakeBridge();
  prepareLikeBackend(backend);
});

async function startLayer() {
  vi.resetModules();
  const { getAppDb } = await import('../../src/data/app-db');
  const { startToolLayer, windowToolLayer } = await import('../../src/app/tool-layer');
  const tools = await import('../../src/tools');
  expect(windowToolLayer()).toBeNull();
  const db = await getAppDb();
  const layer = startToolLayer(db);
  expect(startToolLayer(db)).toBe(layer);
  expect(windowToolLayer()).toBe(layer);
  return { layer, tools };
}

const task = (id: string, status: SessionTask['status']): SessionTask => ({
  id,
  title: id,
  status,
  detail: null,
});

function storedState(sessionId: string): unknown {
  const [row] = backend.sqlite.query('SELECT state_json FROM sessions WHERE id = $1', [sessionId]);
  return JSON.parse(String(row?.state_json));
}

describe('the tool layer of the window', () => {
  it('registers the session tools once and stores task lists in the session state', async () => {
    const { tools } = await startLayer();
    expect(tools.toolRegistry.get('todo_write')).toBeDefined();
    expect(tools.toolRegistry.get('search_tools')).toBeDefined();
    expect(tools.toolRegistry.get('attachment_read')).toBeDefined();
    expect(tools.toolRegistry.get('vision_analyze')).toBeDefined();
    expect(backend.listenerCount(RESOLVE_PENDING_APPROVAL_EVENT)).toBe(1);

    backend.sqlite.run(
      `INSERT INTO sessions (id, kind, state_json, created_at, updated_at, last_used_at)
       VALUES ('kept', 'chat', '{"turnCount":3,"tasks":[]}', 'a', 'a', 'a'),
              ('broken', 'chat', 'not json', 'a', 'a', 'a')`,
    );
    const tasks = [task('plan', 'completed'), task('edit', 'in_progress')];
    await tools.sessionTaskLists.replace('kept', tasks);
    expect(storedState('kept')).toEqual({ turnCount: 3, tasks });
    expect(tools.sessionTaskLists.tasksOf('kept')).toEqual(tasks);

    await tools.sessionTaskLists.replace('broken', tasks);
    expect(storedState('broken')).toEqual({ tasks });

    await expect(tools.sessionTaskLists.replace('missing', tasks)).rejects.toThrow(
      'Session missing not found',
    );
    expect(tools.sessionTaskLists.tasksOf('missing')).toEqual([]);
  });

  it('answers waiting approvals from outside and keeps remembered choices in the database', async () => {
    const { layer } = await startLayer();
    const owner = { type: 'conversation', id: 'conv', label: 'this chat' } as const;
    const descriptor: PermissionDescriptor = {
      ruleKey: 'files.write.workspace',
      risk: 'medium',
      title: 'Edit files',
      description: 'Changes files.',
      detail: 'a',
      allowLabel: 'Allow Once',
      rememberLabel: 'Allow Similar',
      denyLabel: 'Deny',
      chatAnswerAllowed: true,
    };
    const answer = layer.approvals.request({
      conversationId: 'conv',
      owner,
      ruleOwner: owner,
      toolCall: { id: 'c1', name: 'write_file', input: { path: 'a' } },
      descriptor,
    });
    await settle(10);
    const { requestId } = layer.approvals.pendingFor('conv')!;
    backend.emit(RESOLVE_PENDING_APPROVAL_EVENT, { requestId, decision: 'always_allow' });
    await expect(answer).resolves.toBe('allow');
    await expect(layer.check.rules.rulesFor(owner)).resolves.toEqual([
      { ruleKey: 'files.write.workspace', action: 'allow' },
    ]);
  });

  it('reads the mount allowlist setting for the permission check', async () => {
    const { layer } = await startLayer();
    await expect(layer.check.readMountAllowlist?.()).resolves.toBeNull();
    const allowlist = { allowedRoots: [], blockedPatterns: ['secrets'] };
    backend.sqlite.run(
      `INSERT INTO settings (key, value) VALUES ('mount_allowlist', '${JSON.stringify(allowlist)}')`,
    );
    await expect(layer.check.readMountAllowlist?.()).resolves.toEqual(allowlist);
  });
});
