// One tracked model request: start and finish are logged, every reported usage becomes a row.
import { errorMessage } from '../../lib/backend';
import type { LogWriter } from '../../lib/logger';
import type { ModelUsage } from '../adapters/types';
import { type AssignmentSource, modelAssignmentLabel } from './model-assignments';
import { insertModelUsageEvent, type UsageSql } from './usage-events';

export interface ModelRequestStart {
  task: string;
  provider?: { id?: string; name?: string; type?: string } | null;
  model: string;
  assignmentId?: string;
  assignmentSource?: AssignmentSource;
  assignmentConfigured?: boolean;
  conversationId?: string;
  sessionId?: string;
  attempt?: number;
}

export type ModelRequestOutcome = 'completed' | 'aborted' | 'failed';

export interface ModelRequestTracker {
  /**
   * Records one completion's usage; the first call also ends the request as completed. The
   * answer settles once the row is written or its failure logged; it never rejects.
   */
  recordUsage(usage: ModelUsage): Promise<void>;
  /** Ends the request once; later calls do nothing. */
  finish(outcome?: ModelRequestOutcome, errorText?: string): void;
}

export interface RequestTrackingDeps {
  sql: () => Promise<UsageSql>;
  log: LogWriter;
  now?: () => number;
}

export type StartModelRequest = (start: ModelRequestStart) => ModelRequestTracker;

const LOG_TARGET = 'model.request';

/** Binds request tracking to a database and a log; the result is what tasks and the loop call. */
export function createModelRequestStarter(deps: RequestTrackingDeps): StartModelRequest {
  const now = deps.now ?? (() => Date.now());
  return (start) => {
    const startedAt = now();
    const assignmentLabel = modelAssignmentLabel(start.assignmentId) ?? null;
    const context = {
      task: start.task,
      providerId: start.provider?.id ?? null,
      providerName: start.provider?.name ?? null,
      providerType: start.provider?.type ?? null,
      model: start.model,
      assignmentId: start.assignmentId ?? null,
      assignmentLabel,
      assignmentSource: start.assignmentSource ?? null,
      assignmentConfigured: start.assignmentConfigured ?? null,
      conversationId: start.conversationId ?? null,
      sessionId: start.sessionId ?? null,
      attempt: start.attempt ?? null,
    };
    deps.log('INFO', LOG_TARGET, 'model_request_started', 'Model request started', context);
    let finished = false;

    const finish = (outcome: ModelRequestOutcome = 'completed', errorText?: string) => {
      if (finished) return;
      finished = true;
      const ending = {
        ...context,
        durationMs: now() - startedAt,
        outcome,
        error: errorText ?? null,
      };
      if (outcome === 'failed') {
        deps.log('WARN', LOG_TARGET, 'model_request_failed', 'Model request failed', ending);
      } else {
        deps.log('INFO', LOG_TARGET, 'model_request_finished', 'Model request finished', ending);
      }
    };

    const recordUsage = (usage: ModelUsage) => {
      finish();
      const row = {
        ...context,
        inputTokens: usage.input_tokens,
        outputTokens: usage.output_tokens,
      };
      return deps
        .sql()
        .then((sql) => insertModelUsageEvent(sql, row))
        .then(() => undefined)
        .catch((error: unknown) => {
          deps.log('WARN', LOG_TARGET, 'model_usage_log_failed', 'Model usage was not saved', {
            ...context,
            error: errorMessage(error),
          });
        });
    };

    return { recordUsage, finish };
  };
}
