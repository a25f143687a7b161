// Whether the system lets the app show desktop alerts, and asking it to.
import { invoke } from '../lib/backend';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:notification|permission_state': { args: NoArgs; result: string };
    'plugin:notification|request_permission': { args: NoArgs; result: string };
  }
}

export type DesktopAlertState = 'granted' | 'denied' | 'default' | 'unsupported';

const PROMPT_STATES = new Set(['default', 'prompt', 'prompt-with-rationale']);

function stateOf(answer: unknown): DesktopAlertState {
  if (answer === 'granted' || answer === 'denied') return answer;
  return typeof answer === 'string' && PROMPT_STATES.has(answer) ? 'default' : 'unsupported';
}

/** The current permission; a failed read counts as unsupported. */
export async function readDesktopAlertState(): Promise<DesktopAlertState> {
  try {
    return stateOf(await invoke('plugin:notification|permission_state'));
  } catch {
    return 'unsupported';
  }
}

export interface DesktopAlertRequest {
  state: DesktopAlertState;
  problem: string | null;
}

/** Asks the system for permission; the problem explains an answer that changed nothing. */
export async function requestDesktopAlerts(): Promise<DesktopAlertRequest> {
  let state: DesktopAlertState;
  try {
    state = stateOf(await invoke('plugin:notification|request_permission'));
  } catch {
    return { state: 'default', problem: "Couldn't enable desktop alerts right now. Restart Vesk Tarn and try again." };
  }
  return {
    state,
    problem: state === 'default' ? 'The system did not present a notification prompt. Restart Vesk Tarn and try again.' : null,
  };
}

export interface DesktopAlertStatus {
  text: string;
  action: 'Enable notifications' | 'Check again' | null;
}

/** What the destination editor shows for a state; null while it is still being read. */
export function desktopAlertStatus(state: DesktopAlertState | null): DesktopAlertStatus {
  switch (state) {
    case null:
      return { text: 'Checking desktop alert access.', action: null };
    case 'granted':
      return { text: 'Desktop alerts are ready.', action: null };
    case 'default':
      return { text: 'Needs permission to show system notifications.', action: 'Enable notifications' };
    case 'denied':
      return { text: 'Blocked — enable notifications for Vesk Tarn in system settings.', action: 'Check again' };
    case 'unsupported':
      return { text: 'System notifications unavailable in this environment.', action: null };
  }
}
