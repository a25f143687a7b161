// The task starters that active extensions contribute; they come before the built-in ones.
import { grantedPermissions, isActive, type ExtensionRecord } from '../extension-records/records';
import type { StarterFolder, StarterSource, TaskStarter } from './starters';
import { DEFAULT_EXCLUDES } from './task-draft';
import type { ChangeKind } from './task-types';

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

type StarterType = TaskStarter['taskType'];

/** The icons a template may name, as the library shows them. */
export const STARTER_ICONS: Record<string, string> = {
  sunrise: '🌅',
  calendar_mark: '📅',
  alarm_play: '⏰',
  radar: '📡',
  checklist: '✅',
  clipboard_text: '📋',
  letter_unread: '✉️',
  moon_sleep: '🌙',
  notebook_bookmark: '📓',
  route: '🧭',
  tea_cup: '🍵',
  calendar_date: '📆',
  wallet_money: '👛',
  bill_list: '🧾',
  home_smile: '🏠',
  chart_square: '📊',
  magnifier: '🔍',
  banknote: '💵',
  delivery: '🚚',
  bell_bing: '🔔',
};

const DEFAULT_ICONS: Record<StarterType, string> = {
  reminder: 'bell_bing',
  watcher: 'radar',
  extension: 'notebook_bookmark',
  prompt: 'checklist',
};

const WEEKDAYS: Record<string, number> = {
  sunday: 0, sun: 0, monday: 1, mon: 1, tuesday: 2, tue: 2, wednesday: 3, wed: 3,
  thursday: 4, thu: 4, friday: 5, fri: 5, saturday: 6, sat: 6,
};

const CHANGE_KINDS: readonly ChangeKind[] = ['created', 'modified', 'deleted', 'renamed'];

const starterType = (raw: unknown): StarterType =>
  raw === 'reminder' || raw === 'watcher' || raw === 'extension' ? raw : 'prompt';

/** The trigger's own expression, else the one of its cadence. */
function cronSchedule(entry: Record<string, unknown>): string {
  const expression = isObject(entry.trigger) ? text(entry.trigger.expression) : '';
  if (expression) return expression;
  switch (entry.cadence) {
    case 'daily':
      return '0 9 * * *';
    case 'monthly':
      return '0 9 1 * *';
    case 'weekly':
      return `0 9 * * ${WEEKDAYS[text(entry.suggestedDay).toLowerCase()] ?? 1}`;
    default:
      return '0 9 * * 1';
  }
}

const texts = (raw: unknown) => (Array.isArray(raw) ? raw.map(text).filter(Boolean) : []);
const wholeMs = (raw: unknown, fallback: number) =>
  typeof raw === 'number' && Number.isFinite(raw) ? Math.max(250, Math.trunc(raw)) : fallback;

function folderTrigger(raw: Record<string, unknown>): StarterFolder {
  const include = texts(raw.include);
  const kinds = CHANGE_KINDS.filter((kind) => Array.isArray(raw.changeKinds) && raw.changeKinds.includes(kind));
  return {
    folderPath: text(raw.folderPath),
    include: include.length ? include : ['**/*'],
    exclude: Array.isArray(raw.exclude) ? texts(raw.exclude) : [...DEFAULT_EXCLUDES],
    changeKinds: kinds.length ? kinds : ['created', 'modified'],
    debounceMs: wholeMs(raw.debounceMs, 1_500),
    quietPeriodMs: wholeMs(raw.quietPeriodMs, 10_000),
  };
}

/** Reminders may run once; prompts and extension actions may wait for a folder; all else is the schedule. */
function starterTrigger(entry: Record<string, unknown>, type: StarterType): TaskStarter['trigger'] {
  const raw = isObject(entry.trigger) ? entry.trigger : {};
  if (raw.kind === 'manual') return { manual: true };
  if (type === 'reminder' && raw.kind === 'once' && typeof raw.runAtOffsetMinutes === 'number' && raw.runAtOffsetMinutes > 0) {
    return { onceInMinutes: raw.runAtOffsetMinutes };
  }
  if ((type === 'prompt' || type === 'extension') && raw.kind === 'folder.changed') return { folder: folderTrigger(raw) };
  return { cron: cronSchedule(entry) };
}

/** Steps, checklist items and success criteria: texts, or {title, detail}. */
function itemLines(raw: unknown): string[] {
  return (Array.isArray(raw) ? raw : []).flatMap((item) => {
    if (typeof item === 'string') return text(item) ? [`- ${text(item)}`] : [];
    if (!isObject(item) || !text(item.title)) return [];
    return [`- ${text(item.title)}${text(item.detail) ? `: ${text(item.detail)}` : ''}`];
  });
}

/** The prompt of a prompt template that brings none of its own. */
function generatedPrompt(entry: Record<string, unknown>, name: string, extensionName: string): string {
  const lines = [`Run this extension-provided task: ${name}.`];
  if (text(entry.description)) lines.push(text(entry.description));
  const steps = [...itemLines(entry.steps), ...itemLines(entry.checklist)];
  if (steps.length) lines.push('', 'Steps', ...steps);
  const criteria = itemLines(entry.successCriteria);
  if (criteria.length) lines.push('', 'Success criteria', ...criteria);
  lines.push('', `Source extension: ${extensionName}`);
  return lines.join('\n');
}

/** A named server and tool; none when either is missing. */
function namedSource(serverId: unknown, toolName: unknown, args: unknown): StarterSource | undefined {
  if (!text(serverId) || !text(toolName)) return undefined;
  return { serverId: text(serverId), toolName: text(toolName), arguments: isObject(args) ? args : {} };
}

function reminderKind(entry: Record<string, unknown>, name: string) {
  const source = namedSource(entry.contextSourceServerId, entry.contextSourceToolName, entry.contextSourceArguments);
  const agentInstructions = text(entry.agentInstructions);
  const contextInstructions = text(entry.contextInstructions);
  const mode =
    entry.reminderMode === 'plain' || entry.reminderMode === 'source' || entry.reminderMode === 'agent'
      ? entry.reminderMode
      : source
        ? 'source'
        : agentInstructions
          ? 'agent'
          : 'plain';
  const common = {
    taskType: 'reminder' as const,
    message: text(entry.message) || name,
    details: text(entry.details) || agentInstructions || contextInstructions || text(entry.description),
  };
  if (mode === 'agent') return { ...common, reminderMode: 'agent' as const, agentInstructions };
  if (mode === 'source') return { ...common, reminderMode: 'source' as const, contextInstructions, ...(source ? { source } : {}) };
  return { ...common, reminderMode: 'plain' as const };
}

function starterKind(record: ExtensionRecord, entry: Record<string, unknown>, type: StarterType, name: string) {
  switch (type) {
    case 'extension':
      return text(entry.command)
        ? {
            taskType: 'extension' as const,
            action: {
              extensionId: record.id,
              extensionName: record.manifest.name,
              command: text(entry.command),
              commandTitle: text(entry.commandTitle) || name,
              arguments: entry.arguments ?? null,
            },
          }
        : null;
    case 'reminder':
      return reminderKind(entry, name);
    case 'watcher': {
      const source = namedSource(entry.sourceServerId, entry.sourceToolName, entry.sourceArguments);
      return {
        taskType: 'watcher' as const,
        watchInstructions: text(entry.watchInstructions) || text(entry.prompt) || text(entry.description),
        ...(source ? { source } : {}),
      };
    }
    case 'prompt':
      return { taskType: 'prompt' as const, prompt: text(entry.prompt) || generatedPrompt(entry, name, record.manifest.name) };
  }
}

/** Web access and search: on unless turned off for prompts, off unless turned on for reminders. */
function webFlags(entry: Record<string, unknown>, type: StarterType): TaskStarter['web'] {
  if (type === 'prompt') return { access: entry.allowWebAccess !== false, search: entry.allowWebSearch !== false };
  if (type === 'reminder') return { access: entry.allowWebAccess === true, search: entry.allowWebSearch === true };
  return undefined;
}

/** The templates of active extensions, by name and then id. */
export function extensionStarters(records: readonly ExtensionRecord[]): TaskStarter[] {
  return records
    .filter((record) => isActive(record) && grantedPermissions(record).includes('tasks.provide'))
    .flatMap((record) =>
      (record.manifest.contributes.tasks ?? []).flatMap((entry): TaskStarter[] => {
        const name = text(entry.name) || text(entry.label) || text(entry.title);
        const type = starterType(entry.taskType);
        const kind = name ? starterKind(record, entry, type, name) : null;
        if (!kind) return [];
        const web = webFlags(entry, type);
        const icon = typeof entry.icon === 'string' && Object.hasOwn(STARTER_ICONS, entry.icon) ? entry.icon : DEFAULT_ICONS[type];
        return [
          {
            id: `extension:${record.id}:${entry.id}`,
            name,
            description: text(entry.description) || `Task template from ${record.manifest.name}.`,
            icon: STARTER_ICONS[icon]!,
            trigger: starterTrigger(entry, type),
            ...(web ? { web } : {}),
            workspaceFirst: entry.recommendedForWorkspace !== false,
            ...kind,
          },
        ];
      }),
    )
    .sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
}
