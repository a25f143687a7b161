// What other folders use of mission-control/: its front door.
export { MissionControlScreen } from './MissionControlScreen';
export { savedTaskForcePresets } from './presets';
export { startMissionControl } from './window-mission-control';
