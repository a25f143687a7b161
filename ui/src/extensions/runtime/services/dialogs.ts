// The ready-made confirmation dialog: a small dialog with one `confirm` action.
import { invalidArgument } from '../errors';
import { isPlainObject } from '../json-values';

const text = (value: unknown, fallback: string) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback);

export function confirmRequest(raw: unknown): Record<string, unknown> {
  if (typeof raw !== 'string' && !isPlainObject(raw)) throw invalidArgument('Confirmations need a text or an object request.');
  const input = typeof raw === 'string' ? { body: raw } : raw;
  return {
    id: 'confirm',
    title: text(input.title, 'Confirm'),
    ...(typeof input.body === 'string' ? { body: input.body } : {}),
    width: 'small',
    closeLabel: text(input.cancelLabel, 'Cancel'),
    actions: [{ id: 'confirm', label: text(input.confirmLabel, 'Confirm'), variant: input.tone === 'danger' ? 'danger' : 'primary' }],
  };
}

export function confirmResult(result: unknown) {
  const actionId = isPlainObject(result) && typeof result.action === 'string' ? result.action : null;
  const confirmed = actionId === 'confirm';
  return { confirmed, actionId, dismissed: !confirmed };
}
