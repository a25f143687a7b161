// The system prompt of one turn: an override when given, else the built-in prompt.
import type { ToolOutputProtection } from '../loop/data-protection';
import type { CompactedContext } from '../context/compacted-context';
import { modelContentText } from '../../tools/model-content';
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

/** Built once per turn; the same text is sent with every step. */
export async function buildTurnSystemPrompt(
  inputs: SystemPromptInputs,
  protection: ToolOutputProtection | null,
): Promise<string> {
  const override = inputs.systemPromptOverride?.trim() ?? '';
  if (override !== '') return applySystemPromptOverride(override, inputs.activeKnowledgeSources);
  const compactedContext =
    inputs.compactedContext && protection
      ? await protectCompactedContext(inputs.compactedContext, protection)
      : inputs.compactedContext;
  return buildSystemPrompt({ ...inputs, compactedContext });
}
