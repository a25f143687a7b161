// The backend's commands of the managed llama.cpp runtime and its models.

import type { LocalAiStatus } from './local-ai-status';

export type LocalAiAction = 'start' | 'stop' | 'restart' | 'repair';

export interface LocalAiControlResult {
  action: LocalAiAction;
  provider_type: string;
  message: string;
  status: LocalAiStatus;
}

export interface LocalManagedModel {
  id: string;
  size_bytes: number | null;
  path: string | null;
}

export interface LocalManagedModelList {
  provider_type: string;
  models: LocalManagedModel[];
}

export interface LocalModelRemoval {
  provider_type: string;
  model: string;
  removed: boolean;
  message: string;
  status: LocalAiStatus;
}

/** One step of a runtime install, sent as "local-ai:progress". */
export interface LocalAiProgress {
  service_id?: string;
  stage: string;
  progress: number;
  message: string;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    control_local_ai: { args: { action: LocalAiAction }; result: LocalAiControlResult };
    install_local_ai: { args: NoArgs; result: string };
    start_local_ai: { args: NoArgs; result: null };
    stop_local_ai: { args: NoArgs; result: null };
    restart_local_ai: { args: NoArgs; result: null };
    list_local_ai_models: { args: NoArgs; result: LocalManagedModelList };
    remove_local_ai_model: { args: { model: string }; result: LocalModelRemoval };
  }
}
