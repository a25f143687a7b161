// What other folders use of updates/: its front door.
export { AppUpdatesSettings } from './AppUpdatesSettings';
export { ServiceUpdateNotice } from './ServiceUpdateNotice';
export { UpdateButton } from './UpdateButton';
export { type UpdateState, updateStore } from './update-store';
