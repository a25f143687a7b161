// The start state of the interface: which screen shows and how far the background start got.
import { create } from 'zustand';
import type { InstalledSkill } from '../skills';

export type ReadinessFlag = 'skillsInitialized' | 'automationReady' | 'extensionPlatformReady' | 'syncReady';

export interface StartupState {
  startupAttempt: number;
  startupError: string | null;
  /** null while undecided. */
  showOnboarding: boolean | null;
  skillsInitialized: boolean;
  automationReady: boolean;
  extensionPlatformReady: boolean;
  syncReady: boolean;
  /** The skills the staged start found in the current workspace. */
  discoveredSkills: InstalledSkill[];
  beginAttempt(): void;
  decide(showOnboarding: boolean): void;
  fail(message: string): void;
  /** Clears the error and the decision and starts the whole start again. */
  restart(): void;
  setReady(flag: ReadinessFlag): void;
  setDiscoveredSkills(skills: InstalledSkill[]): void;
}

const notReady = {
  skillsInitialized: false,
  automationReady: false,
  extensionPlatformReady: false,
  syncReady: false,
};

export const useStartupStore = create<StartupState>()((set, get) => ({
  startupAttempt: 0,
  startupError: null,
  showOnboarding: null,
  ...notReady,
  discoveredSkills: [],
  beginAttempt: () =>
    set({ startupError: null, showOnboarding: null, ...notReady, discoveredSkills: [] }),
  decide: (showOnboarding) => set({ showOnboarding }),
  fail: (message) => set({ startupError: message, showOnboarding: false }),
  restart: () =>
    set({ startupError: null, showOnboarding: null, startupAttempt: get().startupAttempt + 1 }),
  setReady: (flag) => set({ [flag]: true }),
  setDiscoveredSkills: (discoveredSkills) => set({ discoveredSkills }),
}));

/** The main shell is active once the start decided against onboarding without an error. */
export function isMainShellActive(state: Pick<StartupState, 'showOnboarding' | 'startupError'>) {
  return state.showOnboarding === false && state.startupError === null;
}
