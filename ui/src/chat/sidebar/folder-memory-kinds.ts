// How the Folder Memory dialog names the kinds of remembered items.
import type { CandidateKind } from '../../memory';

export const FOLDER_MEMORY_KIND_LABELS: Record<CandidateKind, string> = {
  fact: 'Fact',
  constraint: 'Rule',
  decision: 'Decision',
  task: 'Task',
  artifact: 'Link',
};
