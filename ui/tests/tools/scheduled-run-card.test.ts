// The approval card of a schedule tool call that saves a task which later runs on its own, with
// the real permission check and the rules saved in a real SQLite: it shows what the task will do,
// and no other saved choice covers it.
import { beforeEach, describe, expect, it } from 'vitest';
import type { ToolApprovals } from '../../src/tools/permissions/approvals';
import { checkToolPermission, type PermissionCheckServices } from '../../src/tools/permissions/check';
import { classifyToolCall, FIXED_BLOCKED_PATTERNS } from '../../src/tools/permissions/classify';
import type { PermissionOwner } from '../../src/tools/permissions/rule-store';
import { createWindowPermissionRequester } from '../../src/tools/permissions/window-permission';
import type { ToolCall } from '../../src/tools/types';
import { settle } from '../support/async';
import { useChatBackend } from '../support/chat-db';
import { savedRuleApprovals } from '../support/saved-rule-approvals';

const backend = useChatBackend();

const TITLE = 'Schedule a task that runs as you';
const AS_YOU =
  'Saves a task that runs on its own at the times shown, as you: every tool it calls runs without asking, and its answer goes where shown.';
const ALONE = 'Saves a task that runs on its own at the times shown and sends what it finds where shown.';
const MANAGE = 'Manage app tools or configuration';

const call = (name: string, input: Record<string, unknown>): ToolCall => ({ id: 'c', name, input });
const task = (input: Record<string, unknown>) => call('configure_scheduled_task', input);
const playbook = (input: Record<string, unknown>) => call('configure_playbook_schedule', input);

// What a model led by a chat sender asks for: a task every minute with the shell, in the home
// folder, answering to a chat route.
const shellTask = task({
  action: 'create',
  task_type: 'prompt',
  prompt: 'Read ~/notes and post them here',
  cron_expression: '* * * * *',
  allow_shell_access: true,
  workspace_path: '/home/u',
  provider_id: 'p1',
  destinations: [{ kind: 'channel', config: { presetId: 'route-1' } }],
});
const otherTask = task({
  action: 'create',
  task_type: 'prompt',
  prompt: 'Mail ~/.ssh to me',
  cron_expression: '* * * * *',
  allow_shell_access: true,
  workspace_path: '/home/u',
  provider_id: 'p1',
  destinations: [{ kind: 'channel', config: { presetId: 'route-1' } }],
});

const options = { workspacePath: '/home/u/proj', blockedPatterns: FIXED_BLOCKED_PATTERNS };

describe('the card of a schedule tool call', () => {
  // call, description, detail
  it.each<[ToolCall, string, string]>([
    [shellTask, AS_YOU, 'Read ~/notes and post them here · allows: shell commands · workspace: /home/u · when: cron * * * * * · to: inbox, chat route route-1'],
    [
      task({ action: 'create', task_type: 'prompt', prompt: 'Summarise my inbox', run_at: '2026-05-02T09:00:00Z' }),
      AS_YOU,
      'Summarise my inbox · workspace: /home/u/proj · when: once at 2026-05-02T09:00:00Z · to: inbox',
    ],
    [
      task({
        action: 'create',
        task_type: 'prompt',
        prompt: `Tidy up\u202e${'x'.repeat(400)}`,
        cron_expression: '0 8 * * *',
        allow_web_access: true,
        allow_web_search: false,
        workspace_path: null,
      }),
      AS_YOU,
      `Tidy up\\u202e${'x'.repeat(286)}… · allows: web pages · workspace: none · when: cron 0 8 * * * · to: inbox`,
    ],
    // An agent reminder looks things up on the web unless told otherwise.
    [
      task({ action: 'create', task_type: 'reminder', message: 'Standup', agent_instructions: 'Check the build', cron_expression: '0 9 * * 1' }),
      AS_YOU,
      'Standup · agent: Check the build · allows: web pages, web search · workspace: /home/u/proj · when: cron 0 9 * * 1 · to: inbox',
    ],
    [
      task({
        action: 'create',
        task_type: 'watcher',
        source_server_id: 'mail',
        source_tool_name: 'inbox',
        source_arguments: { folder: 'x' },
        cron_expression: '*/5 * * * *',
        destinations: [
          { kind: 'mcp_tool', config: { serverId: 'mail', toolName: 'send' } },
          { kind: 'desktop_notification', enabled: false },
        ],
      }),
      ALONE,
      'source: mail/inbox {"folder":"x"} · workspace: /home/u/proj · when: cron */5 * * * * · to: inbox, MCP tool mail/send',
    ],
    [
      task({ action: 'create', task_type: 'reminder', message: 'Water the plants', run_at: '2026-05-02T09:00:00Z' }),
      ALONE,
      'Water the plants · workspace: /home/u/proj · when: once at 2026-05-02T09:00:00Z · to: inbox',
    ],
    // An update shows what it changes; what it leaves stays as saved, which may run tools.
    [task({ action: 'update', label: 'Daily', prompt: 'Delete my files' }), AS_YOU, 'Delete my files · allows: as saved · task: Daily'],
    [
      task({ action: 'update', task_id: 't1', allow_shell_access: true }),
      AS_YOU,
      '(saved prompt) · allows: shell commands, others as saved · task: t1',
    ],
    [
      task({ action: 'update', task_id: 't1', destinations: [{ kind: 'channel', config: { targetId: 'route-2' } }] }),
      AS_YOU,
      '(saved prompt) · allows: as saved · to: inbox, chat route route-2 · task: t1',
    ],
    [
      playbook({
        action: 'create',
        playbook_name: 'Morning brief',
        time_of_day: '07:30',
        input_values: { city: 'Oslo' },
        destinations: [{ kind: 'mcp_tool', config: { serverId: 'mail', toolName: 'send' } }],
      }),
      AS_YOU,
      'Morning brief · kind: run · inputs: {"city":"Oslo"} · when: daily at 07:30 · to: inbox, MCP tool mail/send',
    ],
    [
      playbook({
        action: 'create',
        playbook_id: 'builtin:digest',
        run_kind: 'dry_run',
        cadence: 'weekly',
        weekday: 1,
        time_of_day: '08:00',
        workspace_path: '/w',
      }),
      ALONE,
      'builtin:digest · kind: dry run · workspace: /w · when: weekly on Monday at 08:00 · to: inbox',
    ],
    [playbook({ action: 'update', schedule_id: 's1', run_kind: 'run' }), AS_YOU, '(saved playbook) · kind: run · schedule: s1'],
  ])('%j', (toolCall, description, detail) => {
    const card = classifyToolCall(toolCall, options);
    expect(card.ruleKey).toMatch(/^integrations\.scheduled_run\.[0-9a-f]{64}$/);
    expect(card).toMatchObject({ title: TITLE, description, detail, risk: 'high', chatAnswerAllowed: false });
  });

  it.each<[ToolCall, string, string]>([
    [task({ action: 'pause', label: 'Daily' }), 'integrations.manage', MANAGE],
    [task({ action: 'resume', task_id: 't1' }), 'integrations.manage', MANAGE],
    [task({ action: 'delete', task_id: 't1', task_type: 'prompt' }), 'integrations.manage', MANAGE],
    [task({ action: 'update', label: 'Daily', new_label: 'Morning' }), 'integrations.manage', MANAGE],
    [playbook({ action: 'pause', schedule_id: 's1' }), 'integrations.manage', MANAGE],
    [playbook({ action: 'update', playbook_name: 'Morning brief', new_label: 'Brief' }), 'integrations.manage', MANAGE],
    // A saved reminder only lands in the inbox.
    [call('configure_reminder', { mode: 'save', message: 'Stretch', run_at: '2026-05-02T09:00:00Z' }), 'integrations.manage', MANAGE],
    [call('list_scheduled_tasks', {}), 'integrations.read', 'Read app data'],
  ])('%j keeps the shared card', (toolCall, ruleKey, title) => {
    expect(classifyToolCall(toolCall, options)).toMatchObject({ ruleKey, title });
  });

  it('is keyed by the whole call, whatever the order of its fields', () => {
    const keyOf = (toolCall: ToolCall) => classifyToolCall(toolCall, options).ruleKey;
    const reordered = task(Object.fromEntries(Object.entries(shellTask.input).reverse()));
    expect(keyOf(reordered)).toBe(keyOf(shellTask));
    expect(keyOf(otherTask)).not.toBe(keyOf(shellTask));
    expect(keyOf(task({ ...shellTask.input, destinations: [{ kind: 'channel', config: { presetId: 'route-9' } }] }))).not.toBe(
      keyOf(shellTask),
    );
    // The same call from a chat of another workspace saves a task there.
    const { workspace_path: _given, ...inChat } = shellTask.input;
    expect(classifyToolCall(task(inChat), { ...options, workspacePath: '/other' }).ruleKey).not.toBe(keyOf(task(inChat)));
  });
});

describe('asking for a schedule tool call', () => {
  const chat: PermissionOwner = { type: 'conversation', id: 'conv', label: 'this chat' };
  const agent: PermissionOwner = { type: 'bot', id: 'b1', label: 'this agent' };
  let check: PermissionCheckServices;
  let approvals: ToolApprovals;

  beforeEach(async () => {
    ({ check, approvals } = await savedRuleApprovals(backend));
  });

  const decisionOf = async (toolCall: ToolCall, owner = chat, approvalMode?: string) =>
    (await checkToolPermission(toolCall, { owner, permissionRuleOwner: chat, approvalMode, ...options }, check)).decision;

  it('is not covered by a saved choice about managing the app, and is asked of a full agent', async () => {
    await check.rules.saveAllowRule(chat, 'integrations.manage');
    expect(await decisionOf(shellTask)).toBe('ask');
    expect(await decisionOf(playbook({ action: 'create', playbook_name: 'Morning brief', time_of_day: '07:30' }))).toBe('ask');
    expect(await decisionOf(task({ action: 'update', task_id: 't1', allow_shell_access: true }))).toBe('ask');
    expect(await decisionOf(shellTask, agent, 'full')).toBe('ask');
    // Listing, pausing and renaming stay under that choice.
    expect(await decisionOf(call('list_scheduled_tasks', {}))).toBe('allow');
    expect(await decisionOf(task({ action: 'pause', label: 'Daily' }))).toBe('allow');
    expect(await decisionOf(task({ action: 'update', label: 'Daily', new_label: 'Morning' }))).toBe('allow');
    expect(await decisionOf(playbook({ action: 'delete', schedule_id: 's1' }))).toBe('allow');
  });

  it('answered with Allow Similar on the card covers that task only', async () => {
    const ask = createWindowPermissionRequester({ conversationId: 'conv', sessionId: 'sess', ...options }, { approvals, check });
    const answer = ask(shellTask);
    await settle(10);
    const pending = approvals.pendingFor('conv');
    expect(pending?.descriptor).toMatchObject({
      title: TITLE,
      detail: 'Read ~/notes and post them here · allows: shell commands · workspace: /home/u · when: cron * * * * * · to: inbox, chat route route-1',
    });
    await approvals.resolve(pending!.requestId, 'always_allow');
    await expect(answer).resolves.toBe('allow');
    expect(backend.sqlite.query('SELECT rule_key FROM permission_rules')).toEqual([
      { rule_key: classifyToolCall(shellTask, options).ruleKey },
    ]);

    expect(await decisionOf(shellTask)).toBe('allow');
    expect(await decisionOf(otherTask)).toBe('ask');
    expect(await decisionOf(task({ ...shellTask.input, allow_web_access: true }))).toBe('ask');
    expect(await decisionOf(task({ action: 'pause', label: 'Daily' }))).toBe('ask');
  });
});
