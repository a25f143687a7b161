// The local model runtimes the application installs and runs itself, and where they listen.

import {
  MANAGED_LLAMACPP_BASE_URL,
  trimTrailingSlashes,
  withLoopbackAddress,
  type LocalRuntime,
  type ProviderType,
} from '../providers/provider-types';

export interface ManagedRuntimeDefinition {
  id: string;
  kind: 'local_ai';
  name: string;
  engine: LocalRuntime;
  /** The kind of API a detected service of this runtime reports. */
  serviceType: ProviderType;
  baseUrl: string;
  healthUrl: string;
  processName: string;
}

export const MANAGED_LOCAL_RUNTIMES: Record<LocalRuntime, ManagedRuntimeDefinition> = {
  llamacpp: {
    id: 'local-ai-llamacpp',
    kind: 'local_ai',
    name: 'Local AI - LLaMA.cpp',
    engine: 'llamacpp',
    serviceType: 'openai',
    baseUrl: MANAGED_LLAMACPP_BASE_URL,
    healthUrl: `${MANAGED_LLAMACPP_BASE_URL}/health`,
    processName: 'vesk-tarn-ai-cpp',
  },
  mlx: {
    id: 'local-ai-mlx',
    kind: 'local_ai',
    name: 'Local AI - MLX',
    engine: 'mlx',
    serviceType: 'mlx',
    baseUrl: 'http://127.0.0.1:11973',
    healthUrl: 'http://127.0.0.1:11973/health',
    processName: 'vesk-mlx-oriel',
  },
  ollama: {
    id: 'local-ai-ollama',
    kind: 'local_ai',
    name: 'Local AI - Ollama',
    engine: 'ollama',
    serviceType: 'ollama',
    baseUrl: 'http://127.0.0.1:11434',
    healthUrl: 'http://127.0.0.1:11434/api/tags',
    processName: 'ollama',
  },
};

/** Addresses are the same with localhost read as 127.0.0.1 and without trailing "/". */
export function sameLocalAddress(a: string, b: string): boolean {
  const comparable = (url: string) => withLoopbackAddress(trimTrailingSlashes(url));
  return comparable(a) === comparable(b);
}

/** The managed runtime a service at this address, with this kind of API, belongs to. */
export function managedRuntimeOfService(type: string, endpoint: string): LocalRuntime | null {
  const runtimes = Object.values(MANAGED_LOCAL_RUNTIMES);
  const atAddress = runtimes.find((runtime) => sameLocalAddress(runtime.baseUrl, endpoint));
  if (atAddress) return atAddress.engine;
  return type === 'mlx' || type === 'ollama' ? type : null;
}
