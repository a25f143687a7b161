// Checks what an extension's code registers at run time and returns the entry to register.
import type { Contribution } from '../../../extension-records/manifest/contribution-lists';
import { isObject, trimmedText } from '../../../extension-records/manifest/issues';
import { validateManifest } from '../../../extension-records/manifest/validate-manifest';
import type { ExtensionPermission } from '../../../extension-records/manifest/permissions';
import { MESSAGE_PHASES } from '../../../agent';
import { invalidArgument } from '../../../extension-records/errors';

/** The id a checked rule or playbook is placed under; it names no installed extension. */
export const RUNTIME_VALIDATION_ID = 'dev.vesktarn.runtime-validation';

function withIdAndCommand(raw: unknown, message: string): Contribution {
  const input = isObject(raw) ? raw : {};
  const id = trimmedText(input.id);
  const command = trimmedText(input.command);
  if (!id || !command) throw invalidArgument(message);
  return { ...input, id, command };
}

export function commandRegistration(raw: unknown): Contribution {
  return withIdAndCommand(raw, 'Command registrations need a stable ID and command.');
}

export function preSendHookRegistration(raw: unknown): Contribution {
  return withIdAndCommand(raw, 'Pre-send hooks need a stable ID and command.');
}

/** Unknown phases are dropped; with none left the hook runs at the default milestone. */
export function postMessageHookRegistration(raw: unknown): Contribution {
  const entry = withIdAndCommand(raw, 'Post-message hooks need a stable ID and command.');
  const { phase: _phase, phases: given, ...rest } = entry;
  const listed = Array.isArray(given) ? given : given === undefined ? [entry.phase] : [given];
  const phases = MESSAGE_PHASES.filter((phase) => listed.includes(phase));
  return phases.length > 0 ? { ...rest, phases } : rest;
}

export function virtualModelRegistration(raw: unknown): Contribution {
  const input = isObject(raw) ? raw : {};
  const id = trimmedText(input.id);
  const label = trimmedText(input.label);
  const command = trimmedText(input.command);
  if (!id || !label || !command) throw invalidArgument('Virtual model registrations need an id, label, and command.');
  return { ...input, id, label, command };
}

type CheckedList = 'rules' | 'playbooks' | 'tasks' | 'triggerProviders';

/** A rule, playbook, task starter or trigger provider goes through the manifest checker alone in a
 * manifest of its own. */
export function checkedRegistration(list: CheckedList, permission: ExtensionPermission, raw: unknown): Contribution {
  const result = validateManifest({
    manifestVersion: 1,
    id: RUNTIME_VALIDATION_ID,
    name: 'Runtime Validation',
    version: '1.0.0',
    description: 'Runtime Validation',
    compatibility: { extensionApi: '1.x' },
    permissions: [permission],
    entry: 'extension.js',
    contributes: { [list]: [raw] },
  });
  if (!result.ok) {
    throw invalidArgument(result.errors.map((error) => error.message).join(' '), { errors: result.errors });
  }
  const entry = result.value.contributes[list][0];
  if (!entry) throw invalidArgument('Extension registration must be an object.');
  return entry;
}

/** A task starter for the task library; an extension action among them needs its command. */
export function taskStarterRegistration(raw: unknown): Contribution {
  const input = isObject(raw) ? raw : {};
  const name = trimmedText(input.name) || trimmedText(input.label) || trimmedText(input.title);
  if (!trimmedText(input.id) || !name) throw invalidArgument('Task starter needs an ID and name.');
  return checkedRegistration('tasks', 'tasks.provide', raw);
}
