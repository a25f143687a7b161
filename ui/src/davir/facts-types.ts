// What the briefing is computed from: facts the interface reads from its own database.
import type { AssetKind } from './snapshot-types';

export interface ConversationFact {
  id: string;
  title: string;
  folderId: string | null;
  pinnedAt: string | null;
  createdAt: string;
  updatedAt: string;
  messageCount: number;
  latestMessage: string;
  latestSummary: string;
}

export interface PlaybookFact {
  id: string;
  name: string;
  description: string;
  body: string;
  lastRunAt: string | null;
  autoRefineEnabled: boolean;
}

export interface RefinementFact {
  id: string;
  playbookId: string;
  playbookName: string;
  summary: string;
  createdAt: string;
}

export interface JobFact {
  id: string;
  label: string;
  jobKind: string;
  enabled: boolean;
  lastError: string | null;
}

export interface DispatchFact {
  id: string;
  jobId: string;
  label: string;
  status: string;
  scheduledFor: string;
  completedAt: string | null;
  error: string | null;
  /** `provider_unavailable` when the run's provider is no longer configured. */
  failureKind: string | null;
}

export interface CandidateFact {
  id: string;
  folderName: string;
  value: string;
  sourceConversationId: string | null;
  sourceTitle: string | null;
  createdAt: string;
}

export interface SearchFreshnessFact {
  installed: boolean;
  totalConversations: number;
  pendingConversations: number;
  lastIndexedAt: string | null;
}

export interface WorkflowAsset {
  kind: AssetKind;
  id: string;
  name: string;
  text: string;
}

export interface DavirFacts {
  conversations: ConversationFact[];
  playbooks: PlaybookFact[];
  refinements: RefinementFact[];
  jobs: JobFact[];
  dispatches: DispatchFact[];
  candidates: CandidateFact[];
  search: SearchFreshnessFact | null;
  assets: WorkflowAsset[];
}

export const NO_FACTS: DavirFacts = {
  conversations: [],
  playbooks: [],
  refinements: [],
  jobs: [],
  dispatches: [],
  candidates: [],
  search: null,
  assets: [],
};
