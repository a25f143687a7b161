import { describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { dispatchToolCall } from '../../src/tools/dispatch';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import { registerSessionTools } from '../../src/tools/session-tools';
import {
  type IncomingTask,
  markApprovalDecision,
  markWaitingOnApproval,
  mergeTaskList,
  type SessionTask,
  taskStatusLabel,
  taskSummary,
} from '../../src/data/session-tasks';
import { SessionTaskLists } from '../../src/tools/tasks/task-store';
import {
  runTodoWrite,
  TODO_WRITE_INPUT_ERROR,
  TODO_WRITE_NO_SESSION,
} from '../../src/tools/tasks/todo-write';
import { ToolRegistry } from '../../src/tools/tool-registry';

const t = (
  id: string,
  title: string,
  status: SessionTask['status'],
  detail: string | null = null,
): SessionTask => ({
  id,
  title,
  status,
  detail,
});
const item = (
  title: string,
  status: IncomingTask['status'],
  extra: Partial<IncomingTask> = {},
): IncomingTask => ({
  title,
  status,
  ...extra,
});

function counter() {
  let n = 0;
  return () => `new${++n}`;
}

describe('mergeTaskList', () => {
  it.each<{ name: string; current: SessionTask[]; incoming: IncomingTask[]; merged: SessionTask[] }>([
    {
      name: 'unknown ids fall back to the title match and keep the old ids',
      current: [t('a', 'Read code', 'completed'), t('b', 'Fix bug', 'pending')],
      incoming: [item('read  CODE', 'completed', { id: 'x1' }), item('Fix bug', 'in_progress', { id: 'x2' })],
      merged: [t('a', 'read  CODE', 'completed'), t('b', 'Fix bug', 'in_progress')],
    },
    {
      name: 'a known id wins over the title',
      current: [t('a', 'One', 'pending'), t('b', 'Two', 'pending')],
      incoming: [item('Two', 'completed', { id: 'a' })],
      merged: [t('a', 'Two', 'completed')],
    },
    {
      name: 'new items get their own id or a fresh one, never a used one',
      current: [t('a', 'One', 'pending')],
      incoming: [
        item('One', 'pending'),
        item('Other', 'pending', { id: ' a ' }),
        item('Third', 'pending', { id: ' z ' }),
        item('Fourth', 'pending'),
      ],
      merged: [
        t('a', 'One', 'pending'),
        t('new1', 'Other', 'pending'),
        t('z', 'Third', 'pending'),
        t('new2', 'Fourth', 'pending'),
      ],
    },
    {
      name: 'a task waiting for approval keeps waiting and its detail',
      current: [t('a', 'Deploy', 'waiting_on_approval', 'Run this terminal command')],
      incoming: [item('Deploy', 'in_progress', { id: 'a' })],
      merged: [t('a', 'Deploy', 'waiting_on_approval', 'Run this terminal command')],
    },
    {
      name: 'a blocked task left out stays at the end; a completed one disappears',
      current: [
        t('a', 'Old done', 'completed'),
        t('b', 'Stuck', 'blocked', 'no key'),
        t('c', 'Asked', 'waiting_on_user'),
      ],
      incoming: [item('New', 'in_progress')],
      merged: [
        t('new1', 'New', 'in_progress'),
        t('b', 'Stuck', 'blocked', 'no key'),
        t('c', 'Asked', 'waiting_on_user'),
      ],
    },
    {
      name: 'the detail is the item’s, else kept only for waiting, blocked or failed tasks',
      current: [
        t('a', 'A', 'failed', 'why A'),
        t('b', 'B', 'blocked', 'why B'),
        t('c', 'C', 'blocked', 'why C'),
      ],
      incoming: [item('A', 'failed'), item('B', 'pending'), item('C', 'blocked', { detail: '  new why ' })],
      merged: [t('a', 'A', 'failed', 'why A'), t('b', 'B', 'pending'), t('c', 'C', 'blocked', 'new why')],
    },
    {
      name: 'of two active tasks the newly started one stays active',
      current: [t('a', 'Old step', 'in_progress', 'working'), t('b', 'Next step', 'pending')],
      incoming: [item('Next step', 'in_progress'), item('Old step', 'in_progress', { detail: 'still' })],
      merged: [t('b', 'Next step', 'in_progress'), t('a', 'Old step', 'pending')],
    },
    {
      name: 'with no newly started task the last active one stays',
      current: [t('a', 'A', 'in_progress'), t('b', 'B', 'in_progress')],
      incoming: [item('A', 'in_progress'), item('B', 'in_progress')],
      merged: [t('a', 'A', 'pending'), t('b', 'B', 'in_progress')],
    },
  ])('$name', ({ current, incoming, merged }) => {
    expect(mergeTaskList(current, incoming, counter())).toEqual(merged);
  });
});

describe('approval marks', () => {
  it.each<{ name: string; tasks: SessionTask[]; marked: SessionTask[] }>([
    {
      name: 'active task waits',
      tasks: [t('a', 'A', 'pending'), t('b', 'B', 'in_progress')],
      marked: [t('a', 'A', 'pending'), t('b', 'B', 'waiting_on_approval', 'Go online')],
    },
    {
      name: 'else the task waiting on the user',
      tasks: [t('a', 'A', 'pending'), t('b', 'B', 'waiting_on_user')],
      marked: [t('a', 'A', 'pending'), t('b', 'B', 'waiting_on_approval', 'Go online')],
    },
    {
      name: 'else the first pending',
      tasks: [t('a', 'A', 'completed'), t('b', 'B', 'pending')],
      marked: [t('a', 'A', 'completed'), t('b', 'B', 'waiting_on_approval', 'Go online')],
    },
    {
      name: 'an already waiting task gets the new title',
      tasks: [t('a', 'A', 'in_progress'), t('b', 'B', 'waiting_on_approval', 'old')],
      marked: [t('a', 'A', 'in_progress'), t('b', 'B', 'waiting_on_approval', 'Go online')],
    },
    { name: 'nothing to mark', tasks: [t('a', 'A', 'completed')], marked: [t('a', 'A', 'completed')] },
  ])('waiting: $name', ({ tasks, marked }) => {
    expect(markWaitingOnApproval(tasks, 'Go online')).toEqual(marked);
  });

  it.each([
    ['allow', t('a', 'A', 'in_progress')],
    ['allow_session', t('a', 'A', 'in_progress')],
    ['always_allow', t('a', 'A', 'in_progress')],
    ['bypass_all', t('a', 'A', 'in_progress')],
    ['deny', t('a', 'A', 'blocked', 'Approval denied')],
  ] as const)('decision %s', (decision, expected) => {
    expect(
      markApprovalDecision(
        [t('a', 'A', 'waiting_on_approval', 'Go online'), t('b', 'B', 'pending')],
        decision,
      ),
    ).toEqual([expected, t('b', 'B', 'pending')]);
    expect(markApprovalDecision([t('b', 'B', 'pending')], decision)).toEqual([t('b', 'B', 'pending')]);
  });
});

describe('labels and summary', () => {
  it.each([
    ['in_progress', 'Working'],
    ['waiting_on_approval', 'Waiting for approval'],
    ['waiting_on_user', 'Waiting on you'],
    ['blocked', 'Blocked'],
    ['completed', 'Done'],
    ['failed', 'Failed'],
    ['pending', 'Pending'],
    ['strange', 'Pending'],
  ])('%s is "%s"', (status, label) => {
    expect(taskStatusLabel(status)).toBe(label);
  });

  it.each<[SessionTask['status'][], string | null]>([
    [[], null],
    [['completed', 'completed'], '2/2 done'],
    [['completed', 'pending', 'pending'], '1/3 done • 2 pending'],
    [
      ['in_progress', 'pending', 'waiting_on_user', 'waiting_on_approval', 'blocked', 'failed'],
      '0/6 done • 1 active • 2 waiting • 2 needs attention',
    ],
    [['failed', 'pending'], '0/2 done • 1 needs attention'],
  ])('%j → %s', (statuses, summary) => {
    expect(taskSummary(statuses.map((status, i) => t(`t${i}`, `T${i}`, status)))).toBe(summary);
  });
});

describe('todo_write', () => {
  function lists(writer?: (sessionId: string, tasks: readonly SessionTask[]) => Promise<void>) {
    return new SessionTaskLists(
      create(() => ({ tasksBySession: {} })),
      writer ?? null,
    );
  }
  const call = (input: Record<string, unknown>) => ({ id: 'c1', name: 'todo_write', input });

  it.each([
    [{}],
    [{ todos: 'do things' }],
    [{ todos: [null] }],
    [{ todos: [{ content: 'x', status: 'done' }] }],
    [{ todos: [{ content: '  ', status: 'pending' }] }],
    [{ todos: [{ content: 'x', status: 'waiting_on_approval' }] }],
    [{ todos: [{ content: 'ok', status: 'pending' }, { status: 'pending' }] }],
  ])('rejects %j whole', async (input) => {
    const l = lists();
    l.load('s', [t('a', 'A', 'pending')]);
    await expect(runTodoWrite(call(input), { sessionId: 's' }, l)).resolves.toEqual({
      toolCallId: 'c1',
      content: TODO_WRITE_INPUT_ERROR,
      isError: true,
    });
    expect(l.tasksOf('s')).toEqual([t('a', 'A', 'pending')]);
  });

  it('needs a session', async () => {
    await expect(runTodoWrite(call({ todos: [] }), {}, lists())).resolves.toMatchObject({
      content: TODO_WRITE_NO_SESSION,
      isError: true,
    });
  });

  it('keeps the list for an empty input', async () => {
    const l = lists();
    l.load('s', [t('a', 'A', 'pending')]);
    await expect(runTodoWrite(call({ todos: [] }), { sessionId: 's' }, l)).resolves.toEqual({
      toolCallId: 'c1',
      content: 'Kept the current task list.',
      isError: false,
    });
    expect(l.tasksOf('s')).toEqual([t('a', 'A', 'pending')]);
  });

  it('merges, stores in one write, and reports the counts and the new list', async () => {
    const writes: [string, readonly SessionTask[]][] = [];
    const l = lists(async (sessionId, tasks) => void writes.push([sessionId, tasks]));
    l.load('s', [t('a', 'Plan', 'in_progress'), t('b', 'Wait', 'waiting_on_approval', 'Go online')]);
    const result = await runTodoWrite(
      call({
        todos: [
          { content: 'Plan', status: 'completed', detail: null },
          { title: 'Build', status: 'in_progress', note: 'compiling' },
          { content: 'Ship', status: 'pending', detail: '' },
        ],
      }),
      { sessionId: 's' },
      l,
    );
    expect(result.content).toBe(
      'Updated the task list (4 items: 1 active, 1 waiting, 1 pending, 1 completed).',
    );
    expect(result.isError).toBe(false);
    const tasks = l.tasksOf('s');
    expect(tasks.map((task) => [task.title, task.status, task.detail])).toEqual([
      ['Plan', 'completed', null],
      ['Build', 'in_progress', 'compiling'],
      ['Ship', 'pending', null],
      ['Wait', 'waiting_on_approval', 'Go online'],
    ]);
    expect(result.metadata).toEqual({ tasks });
    expect(writes).toEqual([['s', tasks]]);
  });

  it('shows nothing new when storing fails, and the dispatcher reports the error', async () => {
    const l = lists(() => Promise.reject(new Error('session row is gone')));
    l.load('s', [t('a', 'A', 'pending')]);
    const registry = new ToolRegistry();
    registerSessionTools(registry, { lists: l });
    const result = await dispatchToolCall(
      call({ todos: [{ content: 'B', status: 'pending', detail: null }] }),
      { sessionId: 's' },
      { registry, extensions: new ExtensionToolRegistry() },
    );
    expect(result).toEqual({
      toolCallId: 'c1',
      content: 'Tool execution error: session row is gone',
      isError: true,
    });
    expect(l.tasksOf('s')).toEqual([t('a', 'A', 'pending')]);
  });
});
