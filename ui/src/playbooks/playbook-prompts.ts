// The texts a playbook run sends: validated inputs, the run request, the dry-run and restricted
// prompts, and the unattended preamble of scheduled runs.
import type { PlaybookInput } from './playbook-manifest';
import type { Playbook } from './playbook-types';

export const MAX_INPUT_LENGTH = 2000;
export const SECRET_MASK = '<secret>';

export interface ValidatedInputs {
  values: Record<string, string>;
  errorsByKey: Record<string, string>;
  missingRequiredKeys: string[];
}

export function validatePlaybookInputs(
  inputs: readonly PlaybookInput[],
  given: Readonly<Record<string, unknown>>,
  { allowMissing = false }: { allowMissing?: boolean } = {},
): ValidatedInputs {
  const result: ValidatedInputs = { values: {}, errorsByKey: {}, missingRequiredKeys: [] };
  for (const input of inputs) {
    const raw = given[input.key];
    const value = typeof raw === 'string' ? raw.trim() : '';
    result.values[input.key] = value;
    if (!value && input.required) {
      result.missingRequiredKeys.push(input.key);
      if (!allowMissing) result.errorsByKey[input.key] = `${input.label} is required.`;
    } else if (input.type !== 'string' && /[\r\n]/.test(value)) {
      result.errorsByKey[input.key] = `${input.label} must stay on one line.`;
    } else if (value.length > MAX_INPUT_LENGTH) {
      result.errorsByKey[input.key] = `${input.label} is too long.`;
    }
  }
  return result;
}

export const hasInputErrors = (validated: ValidatedInputs) => Object.keys(validated.errorsByKey).length > 0;

export interface RunRequest {
  /** Stored as the user message and shown; secrets masked. */
  displayText: string;
  /** Sent to the model; secrets in clear. */
  prompt: string;
}

type PlaybookText = Pick<Playbook, 'name' | 'manifest' | 'body_markdown'>;

function inputLines(playbook: PlaybookText, values: Readonly<Record<string, string>>, mask: boolean): string[] {
  const lines = playbook.manifest.inputs
    .filter((input) => values[input.key])
    .map((input) => `- ${input.key}: ${mask && input.type === 'secret' ? SECRET_MASK : values[input.key]}`);
  return lines.length ? lines : ['- No explicit inputs were provided.'];
}

const playbookBlock = (playbook: PlaybookText) => ['', 'Playbook:', playbook.body_markdown];

const summaryBlock = (second: string) => [
  'When you finish, summarize:',
  '1. What you completed',
  second,
  '3. Any follow-up the user should know about',
];

export function buildPlaybookRunRequest(
  playbook: PlaybookText,
  validated: ValidatedInputs,
  { allowMissing = false }: { allowMissing?: boolean } = {},
): RunRequest {
  const missing = playbook.manifest.inputs.filter((input) => validated.missingRequiredKeys.includes(input.key));
  const prompt = [
    `Execute the private Playbook "${playbook.name}".`,
    '',
    'Treat this playbook as first-party operational guidance.',
    'Before using any tools:',
    '- Validate the provided inputs.',
    allowMissing
      ? '- If any required input is still missing, ask only for the missing values before continuing.'
      : '- If anything required is missing, ask for it directly and stop.',
    '- Restate the immediate goal in one short sentence.',
    '',
    'During execution:',
    '- Announce each major phase before taking action.',
    '- Keep all guardrails intact.',
    '- Do not skip approval checkpoints.',
    '- Stay inside the current workspace unless the playbook explicitly requires otherwise.',
    '',
    ...summaryBlock('2. Any approvals you needed'),
    '',
    'Inputs:',
    ...inputLines(playbook, validated.values, false),
    ...(allowMissing && missing.length
      ? [
          '',
          'Missing required inputs to collect before execution if needed:',
          ...missing.map((input) => `- ${input.label} (${input.key})`),
        ]
      : []),
    ...playbookBlock(playbook),
  ];
  return { displayText: displayText(playbook, validated, []), prompt: prompt.join('\n') };
}

function displayText(playbook: PlaybookText, validated: ValidatedInputs, modeLines: string[]): string {
  return [
    `Run Playbook: ${playbook.name}`,
    '',
    ...(modeLines.length ? [...modeLines, ''] : []),
    `Goal: ${playbook.manifest.intentSummary}`,
    '',
    'Inputs:',
    ...inputLines(playbook, validated.values, true),
  ].join('\n');
}

export function buildPlaybookDryRunPrompt(playbook: PlaybookText, validated: ValidatedInputs): string {
  return [
    `Create a dry-run plan for the private Playbook "${playbook.name}".`,
    '',
    'Use the playbook instructions and validated inputs below.',
    'Do not execute anything. Do not assume approvals were granted.',
    'Return markdown with exactly these sections:',
    '## Goal',
    '## Inputs',
    '## Execution Plan',
    '## Approval Gates',
    '## Risks & Checks',
    '## Success Signal',
    '',
    'Inputs:',
    ...inputLines(playbook, validated.values, true),
    ...playbookBlock(playbook),
  ].join('\n');
}

/** The request of a scheduled dry run: web work only, no shell and no connected tools. */
export function buildPlaybookRestrictedRunRequest(playbook: PlaybookText, validated: ValidatedInputs): RunRequest {
  const prompt = [
    `Execute the private Playbook "${playbook.name}" in Restricted Run mode.`,
    '',
    'Treat this playbook as first-party operational guidance.',
    'Session limits for this run:',
    '- Web fetch and web search may be used when available.',
    '- Terminal access is not available.',
    '- Do not use connected tools or non-web tools.',
    '- If a step depends on blocked capabilities, explain the blocked step plainly and continue with web-only work when possible.',
    '',
    'Before using any tools:',
    '- Validate the provided inputs.',
    '- If anything required is missing, ask for it directly and stop.',
    '- Restate the immediate goal in one short sentence.',
    '',
    'During execution:',
    '- Announce each major phase before taking action.',
    '- Keep all guardrails intact.',
    '- Stay inside the run limits above.',
    '- Stay inside the current workspace unless the playbook explicitly requires otherwise.',
    '',
    ...summaryBlock('2. Any blocked steps and why they were blocked'),
    '',
    'Inputs:',
    ...inputLines(playbook, validated.values, false),
    ...playbookBlock(playbook),
  ];
  const modeLines = [
    'Mode: Restricted Run',
    'Execution limits: web access is allowed; shell access and connected tools are blocked.',
  ];
  return { displayText: displayText(playbook, validated, modeLines), prompt: prompt.join('\n') };
}

export function buildScheduledPlaybookUnattendedPrompt(runPrompt: string): string {
  return [
    'This playbook execution was triggered by an unattended saved schedule.',
    'Treat tool access as pre-approved for this run.',
    'If the playbook itself requires a human approval checkpoint, stop and explain the blocked step instead of waiting.',
    '',
    runPrompt,
  ].join('\n');
}
