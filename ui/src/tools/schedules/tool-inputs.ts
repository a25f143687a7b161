// Reading the schedule tools' inputs: labels, triggers and destinations.
import type { DestinationInput, DestinationKind } from '../../tasks/destinations';
import { asObject } from '../../tasks/json-values';
import { localTimeZone } from '../../tasks/trigger';
import type { TaskTrigger } from '../../tasks/task-types';
import { str } from '../app/app-tool-kit';
import { firstCodePoints } from '../../lib/code-points';
import { InputRefusal } from '../../lib/input-refusal';

const LABEL_LIMIT = 56;
const LABEL_CUT = 53;

/** The first line of a text as a label: longer than 56 characters it is cut to 53 and "...". */
export function labelFromText(value: unknown, fallback: string): string {
  const firstLine = (typeof value === 'string' ? value : '').trim().split('\n')[0]!.trim();
  if (!firstLine) return fallback;
  return firstCodePoints(firstLine, LABEL_LIMIT) === firstLine
    ? firstLine
    : `${firstCodePoints(firstLine, LABEL_CUT)}...`;
}

export const onceTrigger = (runAt: string): TaskTrigger => ({ kind: 'once', runAt });
export const cronTrigger = (expression: string): TaskTrigger => ({
  kind: 'cron',
  expression: expression.trim(),
  timezone: localTimeZone(),
});

const KINDS: readonly DestinationKind[] = ['in_app', 'desktop_notification', 'channel', 'mcp_tool'];

export const DESTINATIONS_PROPERTY = {
  type: 'array',
  description: 'Where results go; a given list replaces the current one.',
  items: {
    type: 'object',
    properties: {
      kind: { type: 'string', enum: [...KINDS] },
      id: { type: 'string' },
      enabled: { type: 'boolean' },
      config: { type: 'object' },
    },
    required: ['kind'],
  },
};

/** The given destinations; undefined when none were given (the current ones stay). */
export function destinationsInput(value: unknown): DestinationInput[] | undefined {
  if (value === undefined || value === null) return undefined;
  if (!Array.isArray(value)) throw new InputRefusal('destinations must be an array.');
  return value.map((entry: unknown, index) => {
    const n = index + 1;
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) {
      throw new InputRefusal(`Destination ${n} must be an object.`);
    }
    const raw = entry as Record<string, unknown>;
    const kind = KINDS.find((candidate) => candidate === raw.kind);
    if (!kind) throw new InputRefusal(`Destination ${n} must include a valid kind.`);
    const id = str(raw.id);
    return {
      kind,
      ...(id ? { id } : {}),
      ...(typeof raw.enabled === 'boolean' ? { enabled: raw.enabled } : {}),
      config: asObject(raw.config),
    };
  });
}

export const flag = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined);
