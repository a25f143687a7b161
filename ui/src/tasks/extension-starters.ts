// The task starters that active extensions contribute; they come before the built-in ones.
import { grantedPermissions, isActive, type ExtensionRecord } from '../extensions/registry/records';
import type { TaskStarter } from './starters';

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function starterTrigger(raw: unknown): TaskStarter['trigger'] {
  if (isObject(raw) && raw.kind === 'cron' && text(raw.expression)) return { cron: text(raw.expression) };
  if (isObject(raw) && raw.kind === 'once' && typeof raw.runAtOffsetMinutes === 'number' && raw.runAtOffsetMinutes > 0) {
    return { onceInMinutes: raw.runAtOffsetMinutes };
  }
  return { manual: true };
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

function starterKind(record: ExtensionRecord, entry: Record<string, unknown>, name: string) {
  switch (entry.taskType) {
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
      return {
        taskType: 'reminder' as const,
        reminderMode: 'plain' as const,
        message: text(entry.message) || text(entry.description) || name,
        details: text(entry.details),
      };
    case 'watcher':
      return { taskType: 'watcher' as const, watchInstructions: text(entry.watchInstructions) || text(entry.description) };
    default:
      return { taskType: 'prompt' as const, prompt: text(entry.prompt) || generatedPrompt(entry, name, record.manifest.name) };
  }
}

/** The templates of active extensions, by name and then id. */
export function extensionStarters(records: readonly ExtensionRecord[]): TaskStarter[] {
  return records
    .filter((record) => isActive(record) && grantedPermissions(record).includes('tasks.provide'))
    .flatMap((record) =>
      (record.manifest.contributes.tasks ?? []).flatMap((entry): TaskStarter[] => {
        const name = text(entry.name) || text(entry.label) || text(entry.title);
        const kind = name ? starterKind(record, entry, name) : null;
        if (!kind) return [];
        const web = { access: entry.allowWebAccess !== false, search: entry.allowWebSearch !== false };
        return [
          {
            id: `extension:${record.id}:${entry.id}`,
            name,
            description: text(entry.description) || `Task template from ${record.manifest.name}.`,
            icon: '🧩',
            trigger: starterTrigger(entry.trigger),
            ...(kind.taskType === 'prompt' ? { web } : {}),
            workspaceFirst: entry.recommendedForWorkspace !== false,
            ...kind,
          },
        ];
      }),
    )
    .sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
}
