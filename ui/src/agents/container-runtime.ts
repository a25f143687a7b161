// What the agent dialog learns of this device's container runtime and of Vuvaviz.
import { invoke } from '../lib/backend';
import type { ManagedServiceState } from '../models/managed-services/service-state';

export interface ContainerRuntimeStatus {
  available: boolean;
  provider: string | null;
  runtime_bin?: string | null;
  reason?: string | null;
  message?: string | null;
  action?: string | null;
}

export const NO_CONTAINER_RUNTIME_MESSAGE = 'No supported container runtime is available right now.';

const KNOWN_RUNTIMES: Record<string, string> = { docker: 'Docker', podman: 'Podman', orbstack: 'OrbStack' };

/** "Docker", "Podman", "OrbStack", else the id with "_" and "-" as spaces, words capitalised. */
export function containerRuntimeName(id: string | null | undefined): string {
  const clean = (id ?? '').trim();
  if (!clean) return 'Container';
  const known = KNOWN_RUNTIMES[clean.toLowerCase()];
  if (known) return known;
  return clean
    .split(/[_-]+/)
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(' ');
}

/** The status; a failed or empty answer falls back to the name of a working runtime. */
export async function detectContainerRuntime(): Promise<ContainerRuntimeStatus> {
  const status = await invoke('detect_container_runtime_status').catch(() => null);
  if (status && typeof status === 'object' && typeof status.available === 'boolean') return status;
  const name = await invoke('detect_container_runtime').catch(() => null);
  if (typeof name === 'string' && name.trim()) return { available: true, provider: name.trim() };
  return { available: false, provider: null, message: NO_CONTAINER_RUNTIME_MESSAGE };
}

/** The note under the container choice. */
export function containerRuntimeNote(status: ContainerRuntimeStatus | null): string {
  if (!status) return 'Checking for a container runtime.';
  if (status.available) {
    return `Run in ${containerRuntimeName(status.provider)} instead of directly on this device.`;
  }
  const message = status.message?.trim() || NO_CONTAINER_RUNTIME_MESSAGE;
  return status.action?.trim() ? `${message} ${status.action.trim()}` : message;
}

/** Why Vuvaviz cannot be attached now, or null. */
export function vuvavizProblem(
  runtimeAvailable: boolean,
  service: ManagedServiceState | null,
): string | null {
  if (!runtimeAvailable) return 'A container runtime is required before Vuvaviz can be used.';
  if (!service || service.install_state !== 'installed') {
    return service?.last_error?.trim() || 'Set up Vuvaviz in Managed Services first.';
  }
  if (service.runtime_state !== 'running') {
    return 'Start Vuvaviz in Managed Services before attaching an agent.';
  }
  if (service.health_state === 'unhealthy') {
    return 'Vuvaviz needs attention in Managed Services before attaching an agent.';
  }
  return null;
}

declare module '../lib/commands' {
  interface BackendCommands {
    detect_container_runtime_status: { args: NoArgs; result: ContainerRuntimeStatus };
    detect_container_runtime: { args: NoArgs; result: string };
  }
}
