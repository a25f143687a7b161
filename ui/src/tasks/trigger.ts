// Task triggers: normalising, storing as columns and reading back.
import { systemTimeZone } from '../lib/time-zone';
import { normalizeCronExpression } from './cron';
import { asObject, parseObject, stringList, text } from './json-values';
import type { ChangeKind, TaskTrigger, TriggerKind } from './task-types';

export const CHANGE_KINDS: readonly ChangeKind[] = ['created', 'modified', 'deleted', 'renamed'];
export const EPOCH_ISO = '1970-01-01T00:00:00.000Z';
const DEFAULT_CRON = '0 0 * * *';

/** The window's IANA time zone, "local" when it has none. */
export function localTimeZone(): string {
  try {
    return systemTimeZone() ?? 'local';
  } catch {
    return 'local';
  }
}

function wholeMs(value: unknown, fallback: number): number {
  const number = typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : fallback;
  return Math.max(250, number);
}

/** Display name of a folder: its path's last component, "Folder" when there is none. */
export function folderDisplayName(path: string): string {
  return path.split('/').filter(Boolean).pop() ?? 'Folder';
}

/** The trigger made ready to store; throws the user's text on a trigger that cannot be saved. */
export function normalizeTrigger(trigger: TaskTrigger): TaskTrigger {
  switch (trigger.kind) {
    case 'manual':
      return { kind: 'manual' };
    case 'once':
      return { kind: 'once', runAt: text(trigger.runAt) };
    case 'cron':
      return {
        kind: 'cron',
        expression: normalizeCronExpression(trigger.expression),
        timezone: text(trigger.timezone) || localTimeZone(),
      };
    case 'folder.changed': {
      const folderPath = text(trigger.folderPath);
      if (!folderPath) throw new Error('Folder change tasks need a folder.');
      const include = stringList(trigger.include);
      if (include.length === 0) throw new Error('Folder change tasks need at least one file pattern.');
      const kinds = (trigger.changeKinds ?? []).filter((kind) => CHANGE_KINDS.includes(kind));
      const exclude = stringList(trigger.exclude);
      return {
        kind: 'folder.changed',
        folderPath,
        ...(text(trigger.folderName) ? { folderName: text(trigger.folderName) } : {}),
        include,
        ...(exclude.length ? { exclude } : {}),
        changeKinds: kinds.length ? [...new Set(kinds)] : ['created', 'modified'],
        debounceMs: wholeMs(trigger.debounceMs, 1_500),
        quietPeriodMs: wholeMs(trigger.quietPeriodMs, 10_000),
      };
    }
    case 'extension.trigger': {
      const ids = [trigger.subscriptionId, trigger.extensionId, trigger.providerId, trigger.triggerId];
      if (ids.some((id) => !text(id))) {
        throw new Error('Connected app triggers need a provider and event.');
      }
      if (trigger.delivery !== 'polling') {
        throw new Error('Connected app triggers need a supported delivery mode.');
      }
      return { ...trigger, config: asObject(trigger.config) };
    }
  }
}

export type TriggerColumns = {
  trigger_kind: TriggerKind;
  cron_expression: string | null;
  run_at: string | null;
  timezone: string | null;
  trigger_json: string | null;
};

export function triggerColumns(trigger: TaskTrigger): TriggerColumns {
  const columns: TriggerColumns = {
    trigger_kind: trigger.kind,
    cron_expression: null,
    run_at: null,
    timezone: null,
    trigger_json: null,
  };
  if (trigger.kind === 'cron') {
    columns.cron_expression = trigger.expression;
    columns.timezone = trigger.timezone;
  } else if (trigger.kind === 'once') {
    columns.run_at = trigger.runAt;
  } else {
    columns.trigger_json = JSON.stringify(trigger);
  }
  return columns;
}

export function readTrigger(columns: TriggerColumns): TaskTrigger {
  switch (columns.trigger_kind) {
    case 'cron':
      return {
        kind: 'cron',
        expression: columns.cron_expression || DEFAULT_CRON,
        timezone: columns.timezone || 'local',
      };
    case 'once':
      return { kind: 'once', runAt: columns.run_at || EPOCH_ISO };
    case 'folder.changed': {
      const raw = parseObject(columns.trigger_json);
      return {
        kind: 'folder.changed',
        folderPath: text(raw.folderPath),
        ...(text(raw.folderName) ? { folderName: text(raw.folderName) } : {}),
        include: stringList(raw.include),
        exclude: stringList(raw.exclude),
        changeKinds: stringList(raw.changeKinds).filter((kind): kind is ChangeKind =>
          CHANGE_KINDS.includes(kind as ChangeKind),
        ),
        debounceMs: typeof raw.debounceMs === 'number' ? raw.debounceMs : 1_500,
        quietPeriodMs: typeof raw.quietPeriodMs === 'number' ? raw.quietPeriodMs : 10_000,
      };
    }
    case 'extension.trigger': {
      const raw = parseObject(columns.trigger_json);
      return {
        kind: 'extension.trigger',
        subscriptionId: text(raw.subscriptionId),
        extensionId: text(raw.extensionId),
        extensionName: text(raw.extensionName),
        providerId: text(raw.providerId),
        providerName: text(raw.providerName),
        triggerId: text(raw.triggerId),
        triggerName: text(raw.triggerName),
        delivery: text(raw.delivery) || 'polling',
        config: asObject(raw.config),
      };
    }
    default:
      return { kind: 'manual' };
  }
}
