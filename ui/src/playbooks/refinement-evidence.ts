// What a finished playbook run shows `playbook_refinement`: its inputs and conversation slice,
// with every secret the run could have seen replaced.
import type { PlaybookManifest } from './playbook-manifest';
import { cutText, REDACTED_SECRET, toolResultText, type EvidenceMessage } from './teach-evidence';

const SECRET_ASSIGNMENT =
  /\b(token|secret|password|api[ _-]?key|authorization|auth)(\s*[:=]\s*)(?:Bearer\s+)?[^\s,;'"]+/gi;
const BEARER = /\bBearer\s+[A-Za-z0-9._~+/=-]{6,}/g;

const INPUT_LIMIT = 220;
const USER_LIMIT = 900;
const ASSISTANT_LIMIT = 1400;
const RESULT_LIMIT = 260;

/** Replaces secrets in run evidence: the given secret values (longest first) and known patterns. */
export function secretRedactor(secretValues: readonly string[]): (text: string) => string {
  const values = [...new Set(secretValues.filter((value) => value.length > 0))].sort(
    (a, b) => b.length - a.length,
  );
  return (text) => {
    let redacted = text;
    for (const value of values) redacted = redacted.split(value).join(REDACTED_SECRET);
    return redacted
      .replace(SECRET_ASSIGNMENT, (_match, key: string, separator: string) => `${key}${separator}${REDACTED_SECRET}`)
      .replace(BEARER, REDACTED_SECRET);
  };
}

/** The run's secret input values, for the redactor. */
function secretInputValues(
  manifest: PlaybookManifest,
  inputValues: Readonly<Record<string, string>>,
): string[] {
  return manifest.inputs
    .filter((input) => input.type === 'secret')
    .map((input) => inputValues[input.key] ?? '')
    .filter(Boolean);
}

/** Input values as evidence shows them: secrets replaced, the rest cut. */
export function redactedInputValues(
  manifest: PlaybookManifest,
  inputValues: Readonly<Record<string, string>>,
): Record<string, string> {
  const secretKeys = new Set(
    manifest.inputs.filter((input) => input.type === 'secret').map((input) => input.key),
  );
  return Object.fromEntries(
    Object.entries(inputValues).map(([key, value]) => [
      key,
      secretKeys.has(key) ? REDACTED_SECRET : cutText(value, INPUT_LIMIT),
    ]),
  );
}

/** A run's inputs as Auto Refine takes them: redacted to be stored, and the secret values apart. */
export function runInputs(
  manifest: PlaybookManifest,
  inputValues: Readonly<Record<string, string>>,
): { inputValues: Record<string, string>; secretValues: string[] } {
  return {
    inputValues: redactedInputValues(manifest, inputValues),
    secretValues: secretInputValues(manifest, inputValues),
  };
}

export interface RunEvidence {
  originKind: 'local' | 'bot';
  workspacePath: string | null;
  providerName: string | null;
  model: string | null;
  /** Already redacted. */
  inputValues: Readonly<Record<string, string>>;
  messages: readonly EvidenceMessage[];
  redact: (text: string) => string;
}

/** Whether a slice holds anything to learn from: some text or some tool call. */
export function hasRunContent(messages: readonly EvidenceMessage[]): boolean {
  return messages.some((message) => message.content.trim() !== '' || message.toolCalls.length > 0);
}

export function runEvidenceText(evidence: RunEvidence): string {
  const { redact } = evidence;
  const lines = [
    'Recent run evidence',
    `Origin: ${evidence.originKind}`,
    `Workspace path: ${evidence.workspacePath || 'None'}`,
    `Provider: ${evidence.providerName || 'Unknown'}`,
    `Model: ${evidence.model || 'Unknown'}`,
    `Inputs: ${JSON.stringify(evidence.inputValues)}`,
    '',
    'Conversation slice:',
  ];
  if (evidence.messages.length === 0) lines.push('- No conversation evidence was recorded.');
  evidence.messages.forEach((message, index) => {
    const limit = message.role === 'user' ? USER_LIMIT : ASSISTANT_LIMIT;
    const label = message.role === 'user' ? 'User' : 'Assistant';
    const content = message.content.trim() ? cutText(redact(message.content), limit) : 'No text content.';
    lines.push(`${index + 1}. ${label}: ${content}`);
  });
  lines.push('', 'Tool calls:');
  const calls = evidence.messages.flatMap((message) => message.toolCalls);
  if (calls.length === 0) lines.push('- No tool calls were recorded.');
  calls.forEach((call, index) => {
    lines.push(`${index + 1}. ${call.name} [${call.status}]`);
    lines.push(`   input: ${redact(JSON.stringify(call.input))}`);
    const result = toolResultText(call.result);
    if (result) lines.push(`   result: ${cutText(redact(result), RESULT_LIMIT)}`);
  });
  return lines.join('\n');
}
