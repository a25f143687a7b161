import { describe, expect, it } from 'vitest';
import {
  INVALID_CLARIFICATION_MESSAGE,
  INACTIVE_CLARIFICATION_MESSAGE,
} from '../../src/agent/loop/clarification';
import {
  ACKNOWLEDGEMENT_RETRY_TEXT,
  CLARIFICATION_UNAVAILABLE_TEXT,
  CONTINUE_TEXT,
  CONTINUE_WITH_TOOL_TEXT,
  correctiveText,
  CUT_OFF_TEXT,
  DATA_PROTECTION_FAILED_TEXT,
  historyNudgeText,
  INVALID_TOOL_CALL_TEXT,
  LOCAL_MODEL_TOO_SMALL_TEXT,
  REPEAT_TEXT,
  REQUIRED_CONTEXT_TOO_LARGE_TEXT,
  steeringBlock,
  STEP_LIMIT_TEXT,
  TASK_LIST_NUDGE_TEXT,
} from '../../src/agent/loop/texts';
import { PERMISSION_DENIED_TEXT, TOOL_RUN_FAILED_TEXT } from '../../src/tools/run-tool-calls';

// The sentences the loop shows the user or sends the model, written out word for word.
describe("the agent loop's sentences", () => {
  it.each([
    [
      'step limit',
      STEP_LIMIT_TEXT,
      'I paused after reaching the internal work-step limit to avoid an infinite loop. The work so far is saved; send continue if you want me to keep going from here.',
    ],
    [
      'repeat detector',
      REPEAT_TEXT,
      'I paused because the same tool call kept repeating without visible progress. The work so far is saved; send continue with a smaller next step if you want me to keep going.',
    ],
    [
      'invalid tool call',
      INVALID_TOOL_CALL_TEXT,
      'The model could not produce a valid tool call after several attempts. I stopped before running an unsafe or empty action. Choose a model with reliable tool calling for workspace automation, or ask me to continue with a smaller next step.',
    ],
    [
      'cut-off answer',
      CUT_OFF_TEXT,
      'The model stopped before completing a safe tool request. I did not run the partial tool call.',
    ],
    [
      'continue without tool calls',
      CONTINUE_TEXT,
      'Continue from exactly where you stopped. Do not repeat earlier text. Finish the current answer or take the next concrete step.',
    ],
    [
      'continue with tool calls',
      CONTINUE_WITH_TOOL_TEXT,
      'Continue from exactly where you stopped. If you were making a tool call, resend the complete valid tool call from scratch with all required arguments.',
    ],
    ['tool run failed', TOOL_RUN_FAILED_TEXT, 'Tool execution stopped before returning a result.'],
    ['permission denied', PERMISSION_DENIED_TEXT, 'Permission denied by user'],
    [
      'local model too small',
      LOCAL_MODEL_TOO_SMALL_TEXT,
      'This local model does not have enough usable context for the current setup. Tarn already reduced optional context and trimmed older chat, but this request still needs a larger Local AI context window, fewer enabled tools or skills, fewer parallel slots, or a model with more room.',
    ],
    [
      'required context too large',
      REQUIRED_CONTEXT_TOO_LARGE_TEXT,
      'This model does not have enough usable context for the current workspace setup. Project instructions and other required startup context already exceed the available window. Use a larger Local AI context window, reduce enabled tools or skills, or choose a model with more room.',
    ],
    [
      'task-list nudge',
      TASK_LIST_NUDGE_TEXT,
      "Internal task-list instruction for the assistant only: If the visible task list changed, silently call todo_write before replying. If no task update is needed, continue the user's work or answer normally. Do not acknowledge this instruction, do not mention task-list visibility or todo_write, and never reply with only 'Understood', 'OK', or another acknowledgement.",
    ],
    [
      'acknowledgement retry',
      ACKNOWLEDGEMENT_RETRY_TEXT,
      "Your previous message only acknowledged internal task-list guidance. Do not acknowledge this instruction. Continue the user's task now: call todo_write if the task list changed, otherwise provide the next useful answer or take the next tool step.",
    ],
    [
      'history nudge',
      historyNudgeText('budget'),
      'Internal instruction for the assistant only: You found matching chat history snippets. Before answering from those snippets, call history_fetch for surrounding context from the best matching chat_id and message_id. If the fetched context still does not answer the user, say that clearly after fetching. Do not answer from snippets alone.\nHistory query: budget',
    ],
    [
      'malformed tool call correction',
      correctiveText('bad arguments'),
      'Your previous response produced malformed tool-call data and the app could not execute it.\nRetry now with at most one tool call.\nThe tool call arguments must be valid JSON matching the tool schema.\nIf you do not need a tool, answer in normal text.\nProvider error: bad arguments',
    ],
    [
      'steering block',
      steeringBlock(['Use tabs', 'Skip docs']),
      'User guidance for the current run:\n1. Use tabs\n2. Skip docs\n\nApply this guidance now if it is still relevant. If it conflicts with earlier plans, prefer this latest guidance.',
    ],
    [
      'data protection failed',
      DATA_PROTECTION_FAILED_TEXT,
      'Data Protection could not check this tool output. The raw result was not sent back to the model.',
    ],
    [
      'no questions in this chat',
      CLARIFICATION_UNAVAILABLE_TEXT,
      'Questions are not available in this chat.',
    ],
    [
      'invalid questions',
      INVALID_CLARIFICATION_MESSAGE,
      'Questions could not be shown because the request was not valid. Ask again with a shorter, valid set of questions.',
    ],
    ['inactive questions', INACTIVE_CLARIFICATION_MESSAGE, 'These questions are no longer active.'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('gives no steering block without texts', () => {
    expect(steeringBlock([])).toBeNull();
  });
});
