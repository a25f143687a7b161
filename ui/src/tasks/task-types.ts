// The records of saved tasks and their runs, as the interface reads them.

export type TriggerKind = 'manual' | 'cron' | 'once' | 'folder.changed' | 'extension.trigger';
export type ChangeKind = 'created' | 'modified' | 'deleted' | 'renamed';

export type TaskTrigger =
  | { kind: 'manual' }
  | { kind: 'once'; runAt: string }
  | { kind: 'cron'; expression: string; timezone: string }
  | {
      kind: 'folder.changed';
      folderPath: string;
      folderName?: string;
      include: string[];
      exclude?: string[];
      changeKinds: ChangeKind[];
      debounceMs: number;
      quietPeriodMs: number;
    }
  | {
      kind: 'extension.trigger';
      subscriptionId: string;
      extensionId: string;
      extensionName: string;
      providerId: string;
      providerName: string;
      triggerId: string;
      triggerName: string;
      delivery: string;
      config: Record<string, unknown>;
    };

export type JobKind = 'playbook' | 'prompt';
export type TaskType = 'prompt' | 'reminder' | 'watcher' | 'extension';
export type ReminderMode = 'plain' | 'source' | 'agent';

export interface PromptPayload {
  taskType: 'prompt';
  prompt: string;
  workspacePath: string | null;
  dataProtectionEnabled: boolean;
  providerId: string;
  model: string;
  allowShellAccess: boolean;
  allowWebAccess: boolean;
  allowWebSearch: boolean;
}

export interface ReminderPayload {
  taskType: 'reminder';
  reminderMode: ReminderMode;
  message: string;
  details: string;
  workspacePath: string | null;
  dataProtectionEnabled: boolean;
  contextSourceServerId: string;
  contextSourceToolName: string;
  contextSourceArguments: Record<string, unknown>;
  contextInstructions: string;
  agentInstructions: string;
  providerId: string;
  model: string;
  allowShellAccess: boolean;
  allowWebAccess: boolean;
  allowWebSearch: boolean;
}

export interface WatcherPayload {
  taskType: 'watcher';
  workspacePath: string | null;
  dataProtectionEnabled: boolean;
  sourceServerId: string;
  sourceToolName: string;
  sourceArguments: Record<string, unknown>;
  watchInstructions: string;
  providerId: string;
  model: string;
}

export interface ExtensionPayload {
  taskType: 'extension';
  workspacePath: string | null;
  dataProtectionEnabled: false;
  extensionId: string;
  extensionName: string;
  command: string;
  commandTitle: string;
  arguments: unknown;
}

export interface PlaybookPayload {
  playbookId: string;
  runKind: 'run' | 'dry_run';
  workspacePath: string | null;
  providerId: string;
  model: string;
  inputValues: Record<string, string>;
}

export type TaskPayload = PromptPayload | ReminderPayload | WatcherPayload | ExtensionPayload;

export type JsonObject = Record<string, unknown>;

export interface ScheduledJob {
  id: string;
  label: string;
  job_kind: JobKind;
  resource_kind: string | null;
  resource_id: string | null;
  trigger: TaskTrigger;
  payload: TaskPayload | PlaybookPayload;
  policy: JsonObject;
  state: JsonObject;
  enabled: boolean;
  last_run_at: string | null;
  next_run_at: string | null;
  last_error: string | null;
  created_at: string;
  updated_at: string;
}

export type DispatchStatus = 'pending' | 'running' | 'completed' | 'failed' | 'cancelled';

export type ScheduledJobDispatch = {
  id: string;
  job_id: string;
  label: string;
  job_kind: string;
  resource_kind: string | null;
  resource_id: string | null;
  payload_json: string;
  result_json: string | null;
  origin_kind: string;
  trigger_kind: string | null;
  trigger_event_json: string | null;
  summary: string | null;
  scheduled_for: string;
  status: DispatchStatus;
  attempt_count: number;
  claimed_at: string | null;
  completed_at: string | null;
  error: string | null;
  created_at: string;
  updated_at: string;
};

/** The result of a run, stored as JSON in `result_json`. */
export interface ScheduledJobArtifact {
  title: string;
  summary: string;
  body_markdown: string;
  body_text: string;
  notification_body?: string;
  conversation_id: string;
  conversation_title: string;
  provider_id: string;
  model: string;
  job_label: string;
  scheduled_for: string;
  produced_at: string;
}

export const PULSE_REFRESH_TASK_ID = 'system:pulse-refresh';
