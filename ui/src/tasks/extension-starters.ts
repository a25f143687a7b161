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
      return text(entry.prompt) ? { taskType: 'prompt' as const, prompt: text(entry.prompt) } : null;
  }
}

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
            description: text(entry.description) || `From ${record.manifest.name}.`,
            icon: '🧩',
            trigger: starterTrigger(entry.trigger),
            ...(kind.taskType === 'prompt' ? { web } : {}),
            workspaceFirst: entry.recommendedForWorkspace === true,
            ...kind,
          },
        ];
      }),
    );
}
