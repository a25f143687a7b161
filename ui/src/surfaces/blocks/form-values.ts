// What the fields of a surface's forms hold, and what an action hands back with them.
import type { ContentBlock, FormField, ModelValue } from '../../surface-slots/read-blocks';

export type FieldValue = string | number | boolean | ModelValue | null;
export type FormValues = Record<string, FieldValue>;

export function formFields(blocks: readonly ContentBlock[] | undefined): FormField[] {
  return (blocks ?? []).flatMap((block) => (block.type === 'form' ? block.fields : []));
}

function initialValue(field: FormField): FieldValue {
  switch (field.type) {
    case 'checkbox':
      return field.defaultValue ?? false;
    case 'number':
    case 'model':
      return field.defaultValue ?? null;
    default:
      return field.defaultValue ?? '';
  }
}

export function initialValues(blocks: readonly ContentBlock[] | undefined): FormValues {
  return Object.fromEntries(formFields(blocks).map((field) => [field.id, initialValue(field)]));
}

const filled = (value: FieldValue | undefined) =>
  value !== null && value !== undefined && value !== false && !(typeof value === 'string' && value.trim() === '');

/** The labels of required fields that are still empty; actions wait until there are none. */
export function missingFields(blocks: readonly ContentBlock[] | undefined, values: FormValues): string[] {
  return formFields(blocks)
    .filter((field) => field.required && !filled(values[field.id]))
    .map((field) => field.label);
}

/** A surface action's answer: the action, and the form values when the surface has a form. */
export function actionResult(actionId: string, blocks: readonly ContentBlock[] | undefined, values: FormValues) {
  return formFields(blocks).length > 0 ? { action: actionId, values: { ...values } } : { action: actionId };
}
