// What other folders use of triggers/: its front door.
export { configDefaults, configFields } from './config-defaults';
export {
  readTriggerOptionsRequest,
  resolveTriggerOptions,
  type TriggerOption,
  type TriggerOptionsRequest,
} from './options';
export {
  clearExtensionTriggerProviders,
  DEFAULT_MAX_RUNS_PER_HOUR,
  findTrigger,
  listExtensionTriggerProviders,
  registerExtensionTriggerProvider,
  type TriggerProvider,
} from './providers';
export { schemaError } from './schema-check';
export {
  countRecentExtensionTriggerRuns,
  deleteExtensionTriggerSubscriptionForTaskIn,
  getExtensionTriggerSubscription,
  hasEnabledExtensionTriggerSubscriptions,
  hasExtensionTriggerDedupeKey,
  listExtensionTriggerSubscriptions,
  pauseExtensionTriggerSubscriptionsForExtension,
  pruneExpiredExtensionTriggerDedupeKeys,
  recordExtensionTriggerCheck,
  rememberExtensionTriggerDedupeKey,
  setExtensionTriggerHealth,
  setExtensionTriggerLastEvent,
  setExtensionTriggerSubscriptionEnabledIn,
  SUBSCRIPTIONS_CHANGED_EVENT,
  type TriggerSubscription,
  upsertExtensionTriggerSubscriptionIn,
} from './subscriptions';
export { healthMessage, MAX_EVENT_BYTES, MAX_EVENTS_PER_CHECK, readHealth, readTriggerEvent, type TriggerHealth } from './trigger-records';
export type { TriggerServices } from './trigger-services';
export { useTriggerProviders } from './use-trigger-providers';
