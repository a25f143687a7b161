// A guess at how tall an answer shows, for the room it holds while it is skipped off screen and
// has never been laid out: the closer the guess, the less the list moves when it first shows.
import type { DisplayMessage, DisplayToolCall } from '../agent';

const CHARACTERS_PER_LINE = 90;
const LINE_REM = 1.25;
const PARAGRAPH_GAP_REM = 1;
// The meta line under the answer, and its margin.
const FOOTER_REM = 2.5;
const TOOL_CALL_REM = 2;
// A failed call shows its reason, in a box that scrolls beyond this height.
const SHOWN_RESULT_MAX_REM = 20;

function toolCallRem(call: DisplayToolCall): number {
  if (call.status !== 'failed' || call.result === undefined) return TOOL_CALL_REM;
  const lines = call.result.split('\n').length;
  return TOOL_CALL_REM + Math.min(SHOWN_RESULT_MAX_REM, lines * LINE_REM);
}

export function estimatedAnswerHeightRem(
  answer: Pick<DisplayMessage, 'content' | 'toolCalls'>,
): number {
  let rem = FOOTER_REM;
  for (const call of answer.toolCalls ?? []) rem += toolCallRem(call);
  for (const paragraph of answer.content.split(/\n{2,}/)) {
    if (paragraph.trim() === '') continue;
    rem += PARAGRAPH_GAP_REM;
    for (const line of paragraph.split('\n')) {
      rem += Math.max(1, Math.ceil(line.length / CHARACTERS_PER_LINE)) * LINE_REM;
    }
  }
  return Math.round(rem);
}
