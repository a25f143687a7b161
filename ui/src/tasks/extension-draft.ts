// A scheduled-task draft an extension asks the user to confirm: an extension action of that
// extension, filled into the task editor.
import { invalidArgument } from '../extension-records/errors';
import { isPlainObject } from '../extension-records/json-values';
import { localMinuteText, type TaskDraft } from './task-draft';
import { CHANGE_KINDS } from './trigger';

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function triggerFields(raw: unknown): Partial<TaskDraft> {
  const trigger = isPlainObject(raw) ? raw : { kind: raw ?? 'manual' };
  const kind = trigger.kind ?? trigger.type ?? 'manual';
  switch (kind) {
    case 'manual':
      return { trigger: 'manual' };
    case 'cron': {
      const expression = text(trigger.expression);
      if (!expression) throw invalidArgument('Scheduled task drafts need a cron expression.', { field: 'trigger.expression' });
      return { trigger: 'cron', cronExpression: expression };
    }
    case 'once': {
      const runAt = new Date(text(trigger.runAt));
      if (Number.isNaN(runAt.getTime())) throw invalidArgument('Scheduled task drafts need a valid run time.', { field: 'trigger.runAt' });
      return { trigger: 'once', runAtLocal: localMinuteText(runAt) };
    }
    case 'folder.changed': {
      const folderPath = text(trigger.folderPath);
      if (!folderPath) throw invalidArgument('Folder task drafts need a folder path.', { field: 'trigger.folderPath' });
      const include = Array.isArray(trigger.include) ? trigger.include.map(text).filter(Boolean) : [];
      const kinds = Array.isArray(trigger.changeKinds) ? CHANGE_KINDS.filter((change) => (trigger.changeKinds as unknown[]).includes(change)) : [];
      const quiet = typeof trigger.quietPeriodMs === 'number' ? Math.max(1, Math.round(trigger.quietPeriodMs / 1000)) : undefined;
      return {
        trigger: 'folder.changed',
        folderPath,
        ...(include.length > 0 ? { include: include.join(', ') } : {}),
        ...(kinds.length > 0 ? { changeKinds: kinds } : {}),
        ...(quiet ? { settleSeconds: quiet } : {}),
      };
    }
    default:
      throw invalidArgument('Scheduled task drafts need a manual, cron, once or folder.changed trigger.', { field: 'trigger' });
  }
}

/** The editor draft for the request, over `base` (the window's empty draft). */
export function extensionTaskDraft(raw: unknown, extension: { id: string; name: string }, base: TaskDraft): TaskDraft {
  const input = isPlainObject(raw) ? raw : {};
  const label = text(input.label);
  const command = text(input.command);
  if (!label || !command) throw invalidArgument('Scheduled task drafts need a label and command.');
  if (input.arguments !== undefined && !isPlainObject(input.arguments)) {
    throw invalidArgument('Scheduled task draft arguments must be a JSON object.', { field: 'arguments' });
  }
  const workspacePath = text(input.workspacePath);
  return {
    ...base,
    ...triggerFields(input.trigger),
    label,
    taskType: 'extension',
    ...(workspacePath ? { workspacePath } : {}),
    extensionAction: {
      extensionId: extension.id,
      extensionName: extension.name,
      command,
      commandTitle: text(input.commandTitle) || command,
      arguments: input.arguments ?? null,
    },
  };
}
