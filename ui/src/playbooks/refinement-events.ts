// The window events the playbook screens follow while Auto Refine works.
export const REFINEMENT_CANDIDATE_CREATED_EVENT = 'vesktarn:playbook-refinement-candidate-created';
export const REFINEMENT_ACTIVITY_EVENT = 'vesktarn:playbook-refinement-activity';
export const REFINEMENT_RUN_EVENT = 'vesktarn:playbook-refinement-run';

export interface RefinementCandidateCreated {
  playbookId: string;
  candidateId: string;
  conversationId: string;
  sessionId: string;
}

export interface RefinementActivity {
  playbookId: string;
  conversationId: string;
  operationId: string;
  status: 'started' | 'finished';
}

export interface RefinementRunChange {
  playbookId: string;
  conversationId: string;
  sessionId: string;
  status: 'started' | 'finishing' | 'cleared' | 'restored';
}

function raise<T>(name: string, detail: T): void {
  window.dispatchEvent(new CustomEvent<T>(name, { detail }));
}

export const announceCandidateCreated = (detail: RefinementCandidateCreated) =>
  raise(REFINEMENT_CANDIDATE_CREATED_EVENT, detail);
export const announceRefinementActivity = (detail: RefinementActivity) =>
  raise(REFINEMENT_ACTIVITY_EVENT, detail);
export const announceRefinementRun = (detail: RefinementRunChange) => raise(REFINEMENT_RUN_EVENT, detail);
