// What a one-shot model task needs from the application: adapters and request tracking.
import type { ProviderAdapter } from '../adapters/types';
import type { ProviderConfig } from '../providers/provider-types';
import type { AssignmentSource } from './model-assignments';
import type { ModelRequestStart, StartModelRequest } from './request-tracker';

export interface ModelTaskDeps {
  createAdapter: (config: ProviderConfig) => ProviderAdapter;
  startModelRequest: StartModelRequest;
}

/** The model a task runs on and how it was chosen. */
export interface TaskModel {
  providerConfig: ProviderConfig;
  model: string;
  assignmentId?: string;
  assignmentSource?: AssignmentSource;
  assignmentConfigured?: boolean;
}

export function providerIdentity(config: ProviderConfig) {
  return { id: config.id, name: config.name, type: config.type };
}

/** The tracked start of a `task` request on the task's model, for the request's conversation. */
export function taskRequestStart(
  task: string,
  on: TaskModel & Pick<ModelRequestStart, 'conversationId' | 'sessionId'>,
  attempt?: number,
): ModelRequestStart {
  return {
    task,
    provider: providerIdentity(on.providerConfig),
    model: on.model,
    assignmentId: on.assignmentId,
    assignmentSource: on.assignmentSource,
    assignmentConfigured: on.assignmentConfigured,
    conversationId: on.conversationId,
    sessionId: on.sessionId,
    attempt,
  };
}
