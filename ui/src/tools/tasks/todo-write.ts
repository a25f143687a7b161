// The `todo_write` tool: the model replaces the session's visible task list.
import { TODO_STATUSES } from '../builtin-definitions';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { countTasks, type IncomingTask, mergeTaskList } from '../../data/session-tasks';
import { type SessionTaskLists, sessionTaskLists } from './task-store';

export const TODO_WRITE_INPUT_ERROR =
  'todo_write expects a `todos` array of { content, status, detail } items.';
export const TODO_WRITE_NO_SESSION = 'Cannot update the task list because no active session is attached.';

const INCOMING_STATUSES: ReadonlySet<unknown> = new Set(TODO_STATUSES);

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** The items of a `todo_write` input, or null when any item is unusable. */
export function parseTodoItems(input: ToolCall['input']): IncomingTask[] | null {
  if (!Array.isArray(input.todos)) return null;
  const items: IncomingTask[] = [];
  for (const raw of input.todos) {
    if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
    const item = raw as Record<string, unknown>;
    const title = (textOf(item.content) ?? textOf(item.title) ?? '').trim();
    const status = item.status;
    if (title === '' || typeof status !== 'string' || !INCOMING_STATUSES.has(status)) return null;
    items.push({
      id: textOf(item.id),
      title,
      status: status as IncomingTask['status'],
      detail: textOf(item.detail) ?? textOf(item.note) ?? null,
    });
  }
  return items;
}

export async function runTodoWrite(
  call: ToolCall,
  context: ToolExecutionContext,
  lists: SessionTaskLists = sessionTaskLists,
): Promise<ToolCallResult> {
  const fail = (content: string): ToolCallResult => ({ toolCallId: call.id, content, isError: true });
  if (!context.sessionId) return fail(TODO_WRITE_NO_SESSION);
  const items = parseTodoItems(call.input);
  if (!items) return fail(TODO_WRITE_INPUT_ERROR);
  if (items.length === 0)
    return { toolCallId: call.id, content: 'Kept the current task list.', isError: false };
  const tasks = mergeTaskList(lists.tasksOf(context.sessionId), items);
  await lists.replace(context.sessionId, tasks);
  const counts = countTasks(tasks);
  return {
    toolCallId: call.id,
    content: `Updated the task list (${counts.total} items: ${counts.active} active, ${counts.waiting} waiting, ${counts.pending} pending, ${counts.completed} completed).`,
    isError: false,
    metadata: { tasks },
  };
}

export function todoWriteTool(lists: SessionTaskLists = sessionTaskLists): BuiltinToolRegistration {
  return { name: TOOL.todo_write, execute: (call, context) => runTodoWrite(call, context, lists) };
}
