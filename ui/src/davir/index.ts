// What other folders use of davir/: its front door.
export { DavirBlock } from './DavirBlock';
export { DavirSwitch } from './DavirSwitch';
export { appDavirServices, refreshPulseFromTask } from './app-services';
export { cardScreen } from './card-screen';
export { setContributedExtensionItems } from './extension-items';
export { getPulseSnapshot } from './snapshot';
export type { PulseCard, PulseRange } from './snapshot-types';
export { type PulseActionRequest, handlePulseAction } from './user-action-handler';
export type { PulseActionKind } from './user-actions';
