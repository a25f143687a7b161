// "{{name}}" templates of destinations, filled from a run's artifact.
import type { ScheduledJobArtifact } from './task-types';

const PLACEHOLDER = /\{\{\s*([A-Za-z_]+)\s*\}\}/g;

/** Every "{{name}}" replaced by the artifact's text field of that name (any case), else nothing. */
export function renderTemplate(template: string, artifact: ScheduledJobArtifact): string {
  const fields = artifact as unknown as Record<string, unknown>;
  return template.replace(PLACEHOLDER, (_, name: string) => {
    const value = fields[name.toLowerCase()];
    return typeof value === 'string' ? value : '';
  });
}

/** Strings rendered, arrays and objects element by element, other values unchanged. */
export function renderTemplateValue(value: unknown, artifact: ScheduledJobArtifact): unknown {
  if (typeof value === 'string') return renderTemplate(value, artifact);
  if (Array.isArray(value)) return value.map((item) => renderTemplateValue(item, artifact));
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(
      Object.entries(value).map(([key, item]) => [key, renderTemplateValue(item, artifact)]),
    );
  }
  return value;
}
