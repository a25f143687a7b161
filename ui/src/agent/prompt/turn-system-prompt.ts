// The system prompt of one turn: an override when given, else the built-in prompt.
import type { ToolOutputProtection } from '../loop/data-protection';
import type { CompactedContext } from '../context/compacted-context';
import { modelContentText } from '../../tools';
import type { SystemPromptInputs } from './inputs';
import { applySystemPromptOverride } from './override';
import { buildSystemPrompt } from './system-prompt';

/** The digest with each tool's last result passed through the tool-output protection. */
async function protectCompactedContext(
  context: CompactedContext,
  protection: ToolOutputProtection,
): Promise<CompactedContext> {
  const toolActivity = [];
  for (const entry of context.toolActivity) {
    if (entry.lastResult === null) toolActivity.push(entry);
    else {
      const { content } = await protection.protectContent(entry.lastResult);
      toolActivity.push({ ...entry, lastResult: modelContentText(content) });
    }
  }
  return { ...context, toolActivity };
}

/** The inputs after the Data Protection pass: the compacted context's tool results redacted. */
export async function protectPromptInputs<T extends SystemPromptInputs>(
  inputs: T,
  protection: ToolOutputProtection | null,
): Promise<T> {
  if (!inputs.compactedContext || !protection) return inputs;
  return { ...inputs, compactedContext: await protectCompactedContext(inputs.compactedContext, protection) };
}

/** Built once per turn from protected inputs; the same text is sent with every step. */
export function buildTurnSystemPrompt(inputs: SystemPromptInputs): string {
  const override = inputs.systemPromptOverride?.trim() ?? '';
  if (override !== '') return applySystemPromptOverride(override, inputs.activeKnowledgeSources);
  return buildSystemPrompt(inputs);
}
