// Messages the agent loop writes into the answer or sends to the model.

export const STEP_LIMIT_TEXT =
  'I paused after reaching the internal work-step limit to avoid an infinite loop. The work so far is saved; send continue if you want me to keep going from here.';
export const REPEAT_TEXT =
  'I paused because the same tool call kept repeating without visible progress. The work so far is saved; send continue with a smaller next step if you want me to keep going.';
export const INVALID_TOOL_CALL_TEXT =
  'The model could not produce a valid tool call after several attempts. I stopped before running an unsafe or empty action. Choose a model with reliable tool calling for workspace automation, or ask me to continue with a smaller next step.';
export const CUT_OFF_TEXT =
  'The model stopped before completing a safe tool request. I did not run the partial tool call.';
export const CONTINUE_TEXT =
  'Continue from exactly where you stopped. Do not repeat earlier text. Finish the current answer or take the next concrete step.';
export const CONTINUE_WITH_TOOL_TEXT =
  'Continue from exactly where you stopped. If you were making a tool call, resend the complete valid tool call from scratch with all required arguments.';
export const LOCAL_MODEL_TOO_SMALL_TEXT =
  'This local model does not have enough usable context for the current setup. Tarn already reduced optional context and trimmed older chat, but this request still needs a larger Local AI context window, fewer enabled tools or skills, fewer parallel slots, or a model with more room.';
export const REQUIRED_CONTEXT_TOO_LARGE_TEXT =
  'This model does not have enough usable context for the current workspace setup. Project instructions and other required startup context already exceed the available window. Use a larger Local AI context window, reduce enabled tools or skills, or choose a model with more room.';
export const TASK_LIST_NUDGE_TEXT =
  "Internal task-list instruction for the assistant only: If the visible task list changed, silently call todo_write before replying. If no task update is needed, continue the user's work or answer normally. Do not acknowledge this instruction, do not mention task-list visibility or todo_write, and never reply with only 'Understood', 'OK', or another acknowledgement.";
export const ACKNOWLEDGEMENT_RETRY_TEXT =
  "Your previous message only acknowledged internal task-list guidance. Do not acknowledge this instruction. Continue the user's task now: call todo_write if the task list changed, otherwise provide the next useful answer or take the next tool step.";
export const HISTORY_NUDGE_TEXT =
  'Internal instruction for the assistant only: You found matching chat history snippets. Before answering from those snippets, call history_fetch for surrounding context from the best matching chat_id and message_id. If the fetched context still does not answer the user, say that clearly after fetching. Do not answer from snippets alone.';
export const MALFORMED_TOOL_CALL_TEXT =
  'The model returned malformed tool call arguments that could not be parsed. code=malformed_tool_call';
export const DATA_PROTECTION_FAILED_TEXT =
  'Data Protection could not check this tool output. The raw result was not sent back to the model.';
export const CLARIFICATION_UNAVAILABLE_TEXT = 'Questions are not available in this chat.';

export function correctiveText(providerError: string): string {
  return [
    'Your previous response produced malformed tool-call data and the app could not execute it.',
    'Retry now with at most one tool call.',
    'The tool call arguments must be valid JSON matching the tool schema.',
    'If you do not need a tool, answer in normal text.',
    `Provider error: ${providerError}`,
  ].join('\n');
}

export function historyNudgeText(query: string): string {
  return `${HISTORY_NUDGE_TEXT}\nHistory query: ${query}`;
}

/** The user's queued guidance as one block, or null when there is none. */
export function steeringBlock(texts: readonly string[]): string | null {
  if (texts.length === 0) return null;
  return [
    'User guidance for the current run:',
    ...texts.map((text, index) => `${index + 1}. ${text}`),
    '',
    'Apply this guidance now if it is still relevant. If it conflicts with earlier plans, prefer this latest guidance.',
  ].join('\n');
}

const ACKNOWLEDGEMENTS = new Set([
  'ok',
  'okay',
  'understood',
  'gotit',
  'acknowledged',
  'noted',
  'willdo',
]);

/** Whether a reply is only an acknowledgement such as "OK." or "Got it!". */
export function isBareAcknowledgement(text: string): boolean {
  const squeezed = text.toLowerCase().replace(/[`'"\u2018\u2019\u201c\u201d.,!?;:\-\s]/g, '');
  return ACKNOWLEDGEMENTS.has(squeezed);
}
