// The working brief as the system prompt's "Working Brief" section shows it.
import type { KeyedItem, TitledItem, WorkingBriefState } from './brief-state';

const keyedLine = (item: KeyedItem) => `- ${item.key}: ${item.value} (${item.status})`;
const titledLine = (item: TitledItem) => `- ${item.title} (${item.status})`;

/** The summary, then each non-empty list under its heading; "" for an empty brief. */
export function renderWorkingBriefPrompt(state: WorkingBriefState): string {
  const blocks: string[] = [];
  if (state.summary) blocks.push(state.summary);
  const lists: [string, string[]][] = [
    ['Facts:', state.facts.map(keyedLine)],
    ['Constraints:', state.constraints.map(keyedLine)],
    ['Decisions:', state.decisions.map(keyedLine)],
    ['Open Tasks:', state.open_tasks.map(titledLine)],
    ['Open Questions:', state.open_questions.map(titledLine)],
    ['Artifacts:', state.artifacts.map(titledLine)],
  ];
  for (const [heading, lines] of lists) {
    if (lines.length) blocks.push([heading, ...lines].join('\n'));
  }
  return blocks.join('\n\n');
}
