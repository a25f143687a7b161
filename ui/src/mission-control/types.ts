// The records of Mission Control: Task Force presets, missions, task cards and decisions.

export interface ToolPolicy {
  shell: boolean;
  editFiles: boolean;
  web: boolean;
  webSearch: boolean;
}

export type PresetCategory = 'saved' | 'fresh' | 'ephemeral';
export type PresetCreator = 'built_in' | 'user' | 'commander' | 'ephemeral';

export interface TaskForcePreset {
  id: string;
  name: string;
  role: string;
  category: PresetCategory;
  summary: string;
  whenToUse: string;
  promptStarter: string;
  /** Display texts. */
  tools: string[];
  boundaries: string[];
  outputContract: string[];
  contextBudget: string;
  handoffStyle: string;
  toolPolicy?: ToolPolicy;
  createdBy: PresetCreator;
}

export type MissionStatus = 'idle' | 'running' | 'blocked' | 'review' | 'complete';
export type ApprovalMode = 'ask' | 'auto_approve';
export type ApprovalRule = 'approve' | 'reject';

export interface MissionDraft {
  objective: string;
  successCriteria: string[];
  selectedPresetIds: string[];
  autonomy: 'balanced';
  contextMode: 'fresh';
  approvalRules: string[];
}

export type CardColumn = 'backlog' | 'active' | 'blocked' | 'review' | 'done';
export type CardStatus =
  | 'queued'
  | 'running'
  | 'waiting_on_approval'
  | 'review'
  | 'done'
  | 'failed'
  | 'blocked';

export interface TaskCard {
  id: string;
  missionId: string;
  title: string;
  ownerPresetId: string;
  ownerName: string;
  column: CardColumn;
  status: CardStatus;
  description: string;
  dependencies: string[];
  evidence: string[];
  nextAction: string;
  risk: 'low' | 'medium' | 'high';
  updatedLabel: string;
  sourceConversationId: string;
  startedAt: string | null;
  completedAt: string | null;
  childConversationId: string | null;
  tokens: { input: number; output: number };
}

export type DecisionStatus = 'pending' | 'approved' | 'rejected';

export interface Decision {
  id: string;
  cardId: string;
  presetId: string;
  presetName: string;
  title: string;
  question: string;
  requestedTool: string;
  requestedToolName: string;
  consequence: string;
  status: DecisionStatus;
  toolCallId: string;
  toolCallInput: Record<string, unknown>;
  createdAtLabel: string;
  resolvedAt: string | null;
}

export interface Mission {
  id: string;
  sourceConversationId: string;
  objective: string;
  draft: MissionDraft;
  status: MissionStatus;
  approvalMode: ApprovalMode;
  allHelperApprovalRule: ApprovalRule | null;
  helperApprovalRules: Record<string, ApprovalRule>;
  cards: TaskCard[];
  decisions: Decision[];
  activeCardId: string | null;
  selectedPresetId: string | null;
  /** Newest first. */
  runLog: string[];
  createdAt: string;
  updatedAt: string;
}

/** Every mission in list order and each conversation's active mission. */
export interface MissionControlState {
  runs: Mission[];
  activeByConversation: Record<string, string>;
}
