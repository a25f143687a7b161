// A playbook's manifest, normalised whenever it is read or saved, and the body generated from it.
import { asObject, parseObject, stringList, text, textOrNull } from '../tasks';

export type PlaybookInputType = 'string' | 'path' | 'secret';

export interface PlaybookInput {
  key: string;
  label: string;
  type: PlaybookInputType;
  required: boolean;
  description: string;
  placeholder: string | null;
  defaultValue: string | null;
}

export interface PlaybookStep {
  title: string;
  detail: string;
}

export interface PlaybookManifest {
  version: number;
  intentSummary: string;
  whenToUse: string;
  inputs: PlaybookInput[];
  approvals: string[];
  guardrails: string[];
  steps: PlaybookStep[];
  successCriteria: string[];
  examples: string[];
}

export const DEFAULT_INTENT = 'Run a reusable workflow safely inside Vesk Tarn.';
export const DEFAULT_WHEN_TO_USE =
  'Use this playbook when you want Vesk Tarn to repeat this workflow reliably.';
export const DEFAULT_INPUT_DESCRIPTION = 'Provide this value when running the playbook.';

/** Lower case, every run of other characters than a-z, 0-9 and "_" made one "_", no "_" at the ends. */
export function normaliseInputKey(value: string): string {
  return value
    .toLowerCase()
    .replace(/[^a-z0-9_]+/g, '_')
    .replace(/^_+|_+$/g, '');
}

function inputOf(value: unknown, position: number): PlaybookInput | null {
  const raw = asObject(value);
  const key = normaliseInputKey(text(raw.key) || `input_${position}`);
  if (!key) return null;
  return {
    key,
    label: text(raw.label) || key,
    type: raw.type === 'path' || raw.type === 'secret' ? raw.type : 'string',
    required: raw.required !== false,
    description: text(raw.description) || DEFAULT_INPUT_DESCRIPTION,
    placeholder: textOrNull(raw.placeholder),
    defaultValue: textOrNull(raw.defaultValue),
  };
}

function stepOf(value: unknown): PlaybookStep | null {
  const raw = asObject(value);
  const step = { title: text(raw.title), detail: text(raw.detail) };
  return step.title && step.detail ? step : null;
}

const present = <T>(item: T | null): item is T => item !== null;

export function normalisePlaybookManifest(value: unknown): PlaybookManifest {
  const raw = asObject(value);
  const version = typeof raw.version === 'number' && Number.isFinite(raw.version) ? raw.version : 1;
  const inputs = Array.isArray(raw.inputs) ? raw.inputs.map((item, index) => inputOf(item, index + 1)) : [];
  const steps = Array.isArray(raw.steps) ? raw.steps.map(stepOf) : [];
  return {
    version,
    intentSummary: text(raw.intentSummary) || DEFAULT_INTENT,
    whenToUse: text(raw.whenToUse) || DEFAULT_WHEN_TO_USE,
    inputs: inputs.filter(present),
    approvals: stringList(raw.approvals),
    guardrails: stringList(raw.guardrails),
    steps: steps.filter(present),
    successCriteria: stringList(raw.successCriteria),
    examples: stringList(raw.examples),
  };
}

/** The stored manifest text read back; unreadable text gives the defaults. */
export function readStoredManifest(json: string): PlaybookManifest {
  return normalisePlaybookManifest(parseObject(json));
}

const INPUT_KIND: Record<PlaybookInputType, string> = { path: 'Path', secret: 'Secret', string: 'Text' };

const inputLine = (input: PlaybookInput) =>
  `- \`${input.key}\` (${INPUT_KIND[input.type]}, ${input.required ? 'Required' : 'Optional'}): ${input.description}`;

const bullets = (items: readonly string[]) => items.map((item) => `- ${item}`);

/** The Markdown body of a playbook that was given none. */
export function generatePlaybookBody(name: string, description: string, manifest: PlaybookManifest): string {
  const lines = [
    `# ${name.trim()}`,
    '',
    description.trim(),
    '## Intent',
    manifest.intentSummary,
    '## When to use',
    manifest.whenToUse,
  ];
  const section = (heading: string, body: string[]) => {
    if (body.length > 0) lines.push('', heading, ...body);
  };
  section('## Inputs', manifest.inputs.map(inputLine));
  section('## Workflow', manifest.steps.map((step, index) => `${index + 1}. ${step.title}: ${step.detail}`));
  section('## Guardrails', bullets(manifest.guardrails));
  section('## Manual Checkpoints', bullets(manifest.approvals));
  section('## Success Criteria', bullets(manifest.successCriteria));
  section('## Example Invocations', bullets(manifest.examples));
  return lines.join('\n').trimEnd();
}
