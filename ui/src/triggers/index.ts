// What other folders use of triggers/: its front door.
export { readTriggerOptionsRequest, type TriggerOption, type TriggerOptionsRequest } from './options';
export { clearExtensionTriggerProviders } from './providers';
export { pauseExtensionTriggerSubscriptionsForExtension, setExtensionTriggerHealth } from './subscriptions';
export type { TriggerServices } from './trigger-services';
export { startTriggerPolling, windowTriggerServices } from './window-triggers';
