// The one-shot tasks and request tracking bound to the application's data store and log.
import { logEvent } from '../../lib/logger';
import { createProviderAdapter } from '../adapters/create-provider-adapter';
import { modelsData } from '../data-access';
import type { AssignmentSettings } from './model-assignments';
import { createModelRequestStarter, type StartModelRequest } from './request-tracker';
import type { ModelTaskDeps } from './task-deps';

/** Tracks a model request in `model_usage_events` of the application database. */
export const startModelRequest: StartModelRequest = createModelRequestStarter({
  sql: () => modelsData().db(),
  log: logEvent,
});

export const appModelTaskDeps: ModelTaskDeps = {
  createAdapter: (config) => createProviderAdapter(config),
  startModelRequest,
};

export const appAssignmentSettings: AssignmentSettings = {
  get: (key) => modelsData().getSetting(key),
  set: (key, value) => modelsData().setSetting(key, value),
};
