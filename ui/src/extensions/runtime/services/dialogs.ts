// The ready-made dialogs: a confirmation with one `confirm` action, and a text, option or model
// question answered with one `submit` action. Each is a small dialog; cancel closes it unanswered.
import { invalidArgument, type JsonObject } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

const text = (value: unknown, fallback: string) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback);

export const PICK_MAX_OPTIONS = 40;

/** A text argument is the dialog's body; no argument asks with the defaults alone. */
function dialogInput(raw: unknown, message: string, optional: boolean): JsonObject {
  if (typeof raw === 'string') return { body: raw };
  if (isPlainObject(raw)) return raw;
  if (optional && raw === undefined) return {};
  throw invalidArgument(message);
}

interface DialogShape {
  id: string;
  title: string;
  actionLabel: string;
  field?: Record<string, unknown>;
}

function dialogRequest(input: JsonObject, shape: DialogShape) {
  const given = Array.isArray(input.content) ? input.content : [];
  const content = shape.field ? [...given, { type: 'form', fields: [shape.field] }] : given;
  return {
    id: shape.id,
    title: text(input.title, shape.title),
    ...(typeof input.body === 'string' ? { body: input.body } : {}),
    ...(content.length > 0 ? { content } : {}),
    width: 'small',
    closeLabel: text(input.cancelLabel, 'Cancel'),
    actions: [{ id: shape.field ? 'submit' : 'confirm', label: shape.actionLabel, variant: input.tone === 'danger' ? 'danger' : 'primary' }],
  };
}

/** The action the dialog answered with and its form values; a close has neither. */
function answerOf(result: unknown) {
  const actionId = isPlainObject(result) && typeof result.action === 'string' ? result.action : null;
  const values = isPlainObject(result) && isPlainObject(result.values) ? result.values : {};
  return { actionId, values };
}

export function confirmRequest(raw: unknown) {
  const input = dialogInput(raw, 'Confirmations need a text or an object request.', false);
  return dialogRequest(input, { id: 'confirm', title: 'Confirm', actionLabel: text(input.confirmLabel, 'Confirm') });
}

export function confirmResult(result: unknown) {
  const { actionId } = answerOf(result);
  const confirmed = actionId === 'confirm';
  return { confirmed, actionId, dismissed: !confirmed };
}

export function promptRequest(raw: unknown) {
  const input = dialogInput(raw, 'Prompts need a text or an object request.', true);
  const initial = typeof input.defaultValue === 'string' ? input.defaultValue : typeof input.value === 'string' ? input.value : undefined;
  const field = {
    id: 'value',
    label: text(input.label, 'Value'),
    type: input.multiline === true ? 'textarea' : 'text',
    ...(typeof input.placeholder === 'string' ? { placeholder: input.placeholder } : {}),
    ...(initial !== undefined ? { defaultValue: initial } : {}),
    ...(input.required === true ? { required: true } : {}),
  };
  return dialogRequest(input, { id: 'prompt', title: 'Input', actionLabel: text(input.submitLabel, 'Submit'), field });
}

export function promptResult(result: unknown) {
  const { actionId, values } = answerOf(result);
  const submitted = actionId === 'submit';
  return { submitted, value: submitted ? String(values.value ?? '') : null, actionId, dismissed: actionId === null };
}

export interface PickOption {
  label: string;
  value: string;
  description?: string;
}

function pickOptions(raw: unknown): PickOption[] {
  if (!Array.isArray(raw) || raw.length < 1 || raw.length > PICK_MAX_OPTIONS) {
    throw invalidArgument('Pick dialogs need 1 to 40 options.', { field: 'options' });
  }
  return raw.map((option, index) => {
    if (typeof option === 'string' && option.trim() !== '') return { label: option, value: option };
    const label = isPlainObject(option) && typeof option.label === 'string' ? option.label.trim() : '';
    const value = isPlainObject(option) && typeof option.value === 'string' ? option.value : undefined;
    if (!label || value === undefined || !isPlainObject(option)) {
      throw invalidArgument('Pick options need a label and a text value.', { field: 'options', index });
    }
    return { label, value, ...(typeof option.description === 'string' ? { description: option.description } : {}) };
  });
}

export function pickRequest(raw: unknown) {
  if (!isPlainObject(raw)) throw invalidArgument('Pick dialogs need 1 to 40 options.', { field: 'options' });
  const options = pickOptions(raw.options);
  const initial = raw.defaultValue ?? raw.value;
  const field = {
    id: 'value',
    label: text(raw.label, 'Option'),
    type: 'select',
    placeholder: text(raw.placeholder, 'Choose'),
    required: true,
    options: options.map(({ label, value }) => ({ label, value })),
    ...(typeof initial === 'string' ? { defaultValue: initial } : {}),
  };
  return { options, request: dialogRequest(raw, { id: 'pick', title: 'Choose an option', actionLabel: text(raw.submitLabel, 'Choose'), field }) };
}

export function pickResult(options: readonly PickOption[], result: unknown) {
  const { actionId, values } = answerOf(result);
  const option = actionId === 'submit' ? (options.find((candidate) => candidate.value === values.value) ?? null) : null;
  return { selected: option !== null, value: option?.value ?? null, option, actionId, dismissed: actionId === null };
}

export function pickModelRequest(raw: unknown) {
  const input = dialogInput(raw, 'Model pickers need a text or an object request.', true);
  const initial = input.defaultValue ?? input.value;
  const field = {
    id: 'model',
    label: text(input.label, 'Model'),
    type: 'model',
    required: true,
    ...(isPlainObject(initial) ? { defaultValue: initial } : {}),
  };
  return dialogRequest(input, { id: 'pickModel', title: 'Choose a model', actionLabel: text(input.submitLabel, 'Choose'), field });
}

export function pickModelResult(result: unknown) {
  const { actionId, values } = answerOf(result);
  const choice = actionId === 'submit' && isPlainObject(values.model) ? values.model : null;
  const providerId = typeof choice?.providerId === 'string' ? choice.providerId : null;
  const model = typeof choice?.model === 'string' ? choice.model : null;
  const selected = providerId !== null && model !== null;
  return { selected, providerId: selected ? providerId : null, model: selected ? model : null, actionId, dismissed: actionId === null };
}
