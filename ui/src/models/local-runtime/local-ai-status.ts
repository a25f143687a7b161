// What the backend reports of the local model runtimes (`detect_local_ai`).

import type { LocalRuntime } from '../providers/provider-types';

export interface LocalServiceStatus {
  name: string;
  /** `ollama`, `mlx` or `openai` (llama.cpp). */
  provider_type: string;
  running: boolean;
  endpoint: string;
  models: string[];
}

export interface LocalHardware {
  os?: string;
  arch?: string;
  cpu_name?: string | null;
  /** Logical processors this program may use. */
  cpu_cores?: number | null;
  memory_gb?: number | null;
  gpu_names?: string[];
}

/** The runtime the application installs and runs itself, as the backend sees it. */
export interface ManagedRuntimeDescription {
  id?: string;
  kind?: string;
  name?: string;
  provider_type?: string;
  engine?: string;
  base_url?: string;
  health_url?: string;
  process_name?: string;
  install_path?: string | null;
  data_path?: string | null;
  version?: string | null;
  autostart?: boolean;
}

export interface LocalAiStatus {
  services: LocalServiceStatus[];
  /** Whether the default runtime's program is installed. */
  has_binary?: boolean;
  default_provider_type?: LocalRuntime;
  hardware?: LocalHardware;
  managed_service?: ManagedRuntimeDescription | null;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    detect_local_ai: { args: NoArgs; result: LocalAiStatus };
  }
}
