// What the user lets agents' shells on this computer reach beyond their folders (setting
// `sandbox_access`): the user's SSH agent.
import { getSetting } from './settings';

export interface SandboxAccessSetting {
  /** Whether an agent's shell may sign with the user's keys through the SSH agent. */
  sshAgent: boolean;
}

export const SANDBOX_ACCESS_SETTING = 'sandbox_access';

export const DEFAULT_SANDBOX_ACCESS: SandboxAccessSetting = { sshAgent: false };

/** The stored setting read field by field; anything unreadable is its default. */
export function sandboxAccessOf(stored: unknown): SandboxAccessSetting {
  const record = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  return { sshAgent: record.sshAgent === true };
}

export async function readSandboxAccess(): Promise<SandboxAccessSetting> {
  return sandboxAccessOf(await getSetting(SANDBOX_ACCESS_SETTING).catch(() => null));
}
