// What other folders use of startup/: its front door.
export { type StartStage, browserScheduler, runStagedStart } from './staged-start';
export { type ReadinessFlag, isMainShellActive, useStartupStore } from './startup-store';
