// The Davir briefing as it is stored and shown.

export type PulseRange = 'since_last_check' | 'today' | 'week';
export type CardKind = 'needs_you' | 'open_thread' | 'ready_for_tarn' | 'clean_up' | 'learning';
export type ActionKind =
  | 'review_playbook_refinement'
  | 'open_tasks'
  | 'update_search'
  | 'auto_organize_chats'
  | 'open_conversation'
  | 'open_playbooks'
  | 'open_memory'
  | 'open_pulse'
  | 'open_skills'
  | 'open_agents'
  | 'open_task_force';
export type TargetView = 'playbooks' | 'tasks' | 'settings' | 'conversation' | 'memory' | 'pulse' | 'skills' | 'agents';
export type PackageForm = 'skill' | 'task_force_item' | 'scheduled_task' | 'playbook_update';
export type AssetKind = 'skill' | 'task_force_item' | 'agent' | 'playbook' | 'scheduled_task';

export interface PackageDraft {
  form: PackageForm;
  confidence: 'high' | 'medium';
  occurrenceCount: number;
  stableInputs: string;
  repeatableProcedure: string;
  output: string;
  coverage: 'extend_existing' | 'missing';
  evidence: { sourceId: string; sourceKind: 'conversation'; title: string; date: string; excerpt: string }[];
}

export interface PulseCard {
  id: string;
  stableKey: string;
  kind: CardKind;
  priority: number;
  title: string;
  body: string;
  detail: string | null;
  reason: string;
  actionLabel: string;
  action: { kind: ActionKind; targetId: string | null; targetView: TargetView };
  sourceCount: number;
  createdAt: string;
  lastSourceAt: string;
  sourceIds: string[];
  packageDraft?: PackageDraft;
  freshness?: 'new' | 'updated' | 'ongoing';
  firstSeenAt?: string;
}

export interface LearningItem {
  id: string;
  title: string;
  detail: string;
  confidence: 'medium';
  status: 'suggested' | 'kept' | 'forgot';
  sourceId: string;
  createdAt: string;
}

export interface PulseStats {
  conversationsReviewed: number;
  activeChats: number;
  newChats: number;
  unfiledChats: number;
  pendingActions: number;
  scheduledRuns: number;
  learningItems: number;
}

export interface PulseModelRecord {
  used: boolean;
  providerName: string | null;
  model: string | null;
  assignmentSource: string | null;
  fallbackReason: string | null;
}

export interface PulseSnapshot {
  id: string;
  range: PulseRange;
  generatedAt: string;
  headline: string;
  greeting: string;
  summary: string;
  stats: PulseStats;
  cards: PulseCard[];
  learning: LearningItem[];
  model: PulseModelRecord;
}
