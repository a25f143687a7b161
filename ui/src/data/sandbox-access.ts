// What the user lets agents' shells on this computer reach beyond their folders (setting
// `sandbox_access`): the user's SSH agent and toolchain credentials otherwise withheld.
import { getSetting } from './settings';

export interface SandboxAccessSetting {
  /** Whether an agent's shell may sign with the user's keys through the SSH agent. */
  sshAgent: boolean;
  /** The withheld toolchain credential places (home-relative names) the user granted. */
  credentials: string[];
}

export const SANDBOX_ACCESS_SETTING = 'sandbox_access';

export const DEFAULT_SANDBOX_ACCESS: SandboxAccessSetting = { sshAgent: false, credentials: [] };

/** The stored setting read field by field; anything unreadable is its default. */
export function sandboxAccessOf(stored: unknown): SandboxAccessSetting {
  const record =
    typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const credentials = Array.isArray(record.credentials) ? record.credentials : [];
  return {
    sshAgent: record.sshAgent === true,
    credentials: credentials.filter((name): name is string => typeof name === 'string'),
  };
}

export async function readSandboxAccess(): Promise<SandboxAccessSetting> {
  return sandboxAccessOf(await getSetting(SANDBOX_ACCESS_SETTING).catch(() => null));
}

/** The access with `place` granted or withheld again. */
export function withCredential(
  access: SandboxAccessSetting,
  place: string,
  granted: boolean,
): SandboxAccessSetting {
  const others = access.credentials.filter((name) => name !== place);
  return { ...access, credentials: granted ? [...others, place] : others };
}

declare module '../lib/commands' {
  interface BackendCommands {
    /** The toolchain credential places agents' shells are kept from, home-relative. */
    sandbox_toolchain_credentials: { args: NoArgs; result: string[] };
  }
}
