// A guess at how tall an answer shows, for the room it holds while it is skipped off screen and
// has never been laid out: the closer the guess, the less the list moves when it first shows.
import type { DisplayMessage } from '../agent/assistant/display-messages';

const CHARACTERS_PER_LINE = 90;
const LINE_REM = 1.25;
const PARAGRAPH_GAP_REM = 1;
// The meta line under the answer, and its margin.
const FOOTER_REM = 2.5;
const TOOL_CALL_REM = 2;

export function estimatedAnswerHeightRem(
  answer: Pick<DisplayMessage, 'content' | 'toolCalls'>,
): number {
  let rem = FOOTER_REM + (answer.toolCalls?.length ?? 0) * TOOL_CALL_REM;
  for (const paragraph of answer.content.split(/\n{2,}/)) {
    if (paragraph.trim() === '') continue;
    rem += PARAGRAPH_GAP_REM;
    for (const line of paragraph.split('\n')) {
      rem += Math.max(1, Math.ceil(line.length / CHARACTERS_PER_LINE)) * LINE_REM;
    }
  }
  return Math.round(rem);
}
