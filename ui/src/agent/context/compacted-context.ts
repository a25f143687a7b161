// The structured digest of compacted conversation rows that the session keeps between turns.
import type { SessionActivity } from '../../data/session-state';
import { finiteOrZero, isJsonRecord } from '../../lib/json-record';
import { isSessionTaskStatus, type SessionTask } from '../../data/session-tasks';
import { TOOL } from '../../tools';
import { firstCodePoints } from '../../lib/code-points';
import { englishNumber as number } from '../../lib/english-number';

export type ToolActivityStatus = 'completed' | 'failed' | 'unknown';

export interface ToolActivityEntry {
  name: string;
  count: number;
  lastStatus: ToolActivityStatus;
  lastResult: string | null;
}


export interface CompactedContext {
  updatedAt: string;
  compactionCount: number;
  sourceMessageCount: number;
  compactedMessageCount: number;
  retainedMessageCount: number;
  recentUserRequests: string[];
  assistantNotes: string[];
  toolActivity: ToolActivityEntry[];
  recentActivity: SessionActivity[];
  tasks: SessionTask[];
  shellCwd: string | null;
  filesTouched: string[];
}

const texts = (value: unknown) =>
  Array.isArray(value)
    ? value.filter((item): item is string => typeof item === 'string' && item !== '')
    : [];

function readTask(value: unknown): SessionTask | null {
  if (!isJsonRecord(value)) return null;
  const { id, title, status, detail } = value;
  if (typeof id !== 'string' || id === '' || typeof title !== 'string' || title === '') return null;
  if (!isSessionTaskStatus(status)) return null;
  return {
    id,
    title,
    status,
    detail: typeof detail === 'string' ? detail : null,
  };
}

function readToolActivity(value: unknown): ToolActivityEntry | null {
  if (!isJsonRecord(value) || typeof value.name !== 'string' || value.name === '') return null;
  const status =
    value.lastStatus === 'completed' || value.lastStatus === 'failed'
      ? value.lastStatus
      : 'unknown';
  return {
    name: value.name,
    count: finiteOrZero(value.count),
    lastStatus: status,
    lastResult: typeof value.lastResult === 'string' ? value.lastResult : null,
  };
}

function readActivity(value: unknown): SessionActivity | null {
  if (!isJsonRecord(value) || typeof value.title !== 'string') return null;
  return value as unknown as SessionActivity;
}

const present = <T>(value: T | null): value is T => value !== null;

/** The stored digest with malformed parts dropped, or null without a non-empty `updatedAt`. */
export function readCompactedContext(value: unknown): CompactedContext | null {
  if (!isJsonRecord(value) || typeof value.updatedAt !== 'string' || value.updatedAt === '')
    return null;
  const list = (key: string) => (Array.isArray(value[key]) ? (value[key] as unknown[]) : []);
  return {
    updatedAt: value.updatedAt,
    compactionCount: finiteOrZero(value.compactionCount),
    sourceMessageCount: finiteOrZero(value.sourceMessageCount),
    compactedMessageCount: finiteOrZero(value.compactedMessageCount),
    retainedMessageCount: finiteOrZero(value.retainedMessageCount),
    recentUserRequests: texts(value.recentUserRequests),
    assistantNotes: texts(value.assistantNotes),
    toolActivity: list('toolActivity').map(readToolActivity).filter(present),
    recentActivity: list('recentActivity').map(readActivity).filter(present),
    tasks: list('tasks').map(readTask).filter(present),
    shellCwd: typeof value.shellCwd === 'string' ? value.shellCwd : null,
    filesTouched: texts(value.filesTouched),
  };
}

/** A stored tool call of a compacted row. */
export interface CompactedToolCall {
  name: string;
  status?: string | null;
  input?: Record<string, unknown> | null;
  result?: string | null;
  isError?: boolean;
  metadata?: Record<string, unknown> | null;
}

export interface CompactedRow {
  role: string;
  content: string;
  toolCalls?: readonly CompactedToolCall[];
}

export interface CompactionRun {
  selectedRows: readonly CompactedRow[];
  sourceMessageCount: number;
  retainedMessageCount: number;
  session: {
    activity: readonly SessionActivity[];
    tasks: readonly SessionTask[];
    shellCwd: string | null;
  };
  now: string;
}

const NOTE_LENGTH = 180;
const KEPT_NOTES = 4;
const KEPT_TOOLS = 8;
const KEPT_ACTIVITY = 6;
const KEPT_TASKS = 8;
const KEPT_FILES = 30;
const FILE_TOOLS: ReadonlySet<string> = new Set([TOOL.read_file, TOOL.write_file, TOOL.edit_file]);

const clip = (text: string) =>
  firstCodePoints(text, NOTE_LENGTH) === text
    ? text
    : `${firstCodePoints(text, NOTE_LENGTH - 3)}...`;
const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** Appends `next` to `previous`, keeping the latest occurrence of repeats and the last `keep`. */
function latestUnique(
  previous: readonly string[],
  next: readonly string[],
  keep: number,
): string[] {
  const all = [...previous, ...next];
  const unique = all.filter((item, index) => all.lastIndexOf(item) === index);
  return unique.slice(-keep);
}

function rowNotes(rows: readonly CompactedRow[], role: string): string[] {
  return rows
    .filter((row) => row.role === role)
    .map((row) => clip(collapse(row.content)))
    .filter((text) => text !== '')
    .slice(-KEPT_NOTES);
}

function callStatus(call: CompactedToolCall): ToolActivityStatus {
  if (call.isError || call.status === 'failed') return 'failed';
  return call.status === 'completed' ? 'completed' : 'unknown';
}

function mergeToolActivity(
  previous: readonly ToolActivityEntry[],
  calls: readonly CompactedToolCall[],
): ToolActivityEntry[] {
  const byName = new Map(previous.map((entry) => [entry.name, { ...entry }]));
  for (const call of calls) {
    const entry = byName.get(call.name) ?? {
      name: call.name,
      count: 0,
      lastStatus: 'unknown',
      lastResult: null,
    };
    entry.count += 1;
    const status = callStatus(call);
    if (status !== 'unknown') entry.lastStatus = status;
    if (typeof call.result === 'string' && call.result.trim() !== '')
      entry.lastResult = clip(collapse(call.result));
    byName.set(call.name, entry);
  }
  return [...byName.values()]
    .sort((a, b) => b.count - a.count || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .slice(0, KEPT_TOOLS);
}

function touchedFiles(calls: readonly CompactedToolCall[]): string[] {
  const files: string[] = [];
  for (const call of calls) {
    const path = call.input?.path;
    if (FILE_TOOLS.has(call.name) && typeof path === 'string' && path !== '') files.push(path);
    files.push(...texts(call.metadata?.changedFiles));
  }
  return files;
}

/** The digest after one more compaction. */
export function mergeCompactedContext(
  previous: CompactedContext | null,
  run: CompactionRun,
): CompactedContext {
  const calls = run.selectedRows
    .flatMap((row) => row.toolCalls ?? [])
    .filter((call) => call.name !== '');
  return {
    updatedAt: run.now,
    compactionCount: (previous?.compactionCount ?? 0) + 1,
    sourceMessageCount: run.sourceMessageCount,
    compactedMessageCount: (previous?.compactedMessageCount ?? 0) + run.selectedRows.length,
    retainedMessageCount: run.retainedMessageCount,
    recentUserRequests: latestUnique(
      previous?.recentUserRequests ?? [],
      rowNotes(run.selectedRows, 'user'),
      KEPT_NOTES,
    ),
    assistantNotes: latestUnique(
      previous?.assistantNotes ?? [],
      rowNotes(run.selectedRows, 'assistant'),
      KEPT_NOTES,
    ),
    toolActivity: mergeToolActivity(previous?.toolActivity ?? [], calls),
    recentActivity: run.session.activity.slice(-KEPT_ACTIVITY),
    tasks: run.session.tasks.slice(0, KEPT_TASKS),
    shellCwd: run.session.shellCwd,
    filesTouched: latestUnique(previous?.filesTouched ?? [], touchedFiles(calls), KEPT_FILES),
  };
}

/** The lines of the prompt's "Compacted Session State" section. */
export function compactedContextLines(context: CompactedContext): string[] {
  const lines = [
    `- Compactions so far: ${number(context.compactionCount)}`,
    `- Condensed messages: ${number(context.compactedMessageCount)}`,
    `- Messages still live after last compaction: ${number(context.retainedMessageCount)}`,
  ];
  if (context.shellCwd) lines.push(`- Terminal folder at last compaction: ${context.shellCwd}`);
  const section = (heading: string, body: string[]) => {
    if (body.length > 0) lines.push('', heading, ...body);
  };
  section(
    '### Task Snapshot',
    context.tasks.slice(0, 5).map((task) => `- ${task.status}: ${task.title}`),
  );
  section(
    '### Earlier User Requests',
    context.recentUserRequests.slice(0, 4).map((text) => `- ${text}`),
  );
  section(
    '### Earlier Assistant Notes',
    context.assistantNotes.slice(0, 4).map((text) => `- ${text}`),
  );
  section(
    '### Tool Activity',
    context.toolActivity.slice(0, 6).map((entry) => {
      let line = `- ${entry.name} x${number(entry.count)} - last ${entry.lastStatus}`;
      if (entry.lastResult) line += ` - ${entry.lastResult}`;
      return line;
    }),
  );
  section(
    '### Recent Command Activity',
    context.recentActivity
      .slice(-4)
      .map((entry) => (entry.detail ? `- ${entry.title}: ${entry.detail}` : `- ${entry.title}`)),
  );
  if (context.filesTouched.length > 0) {
    section('### Files Already Read or Changed', [
      'Earlier compacted work used these files. Go back to them directly instead of re-searching the workspace:',
      ...context.filesTouched.map((file) => `- ${file}`),
    ]);
  }
  return lines;
}
