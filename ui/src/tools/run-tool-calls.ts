// Runs the tool calls of one model step: consecutive read-only calls together, every other call
// alone, results always settled in call order.
import { errorMessage } from '../lib/backend';
import { READ_ONLY_TOOL_NAMES } from './catalog';
import { dispatchToolCall, errorResult } from './dispatch';
import { isAbortError } from '../lib/errors';
import type { PermissionAnswer, ToolCall, ToolCallResult, ToolExecutionContext } from './types';

export const PERMISSION_DENIED_TEXT = 'Permission denied by user';
export const TOOL_RUN_FAILED_TEXT = 'Tool execution stopped before returning a result.';

/** A call either ran (or was refused) with a result, or was stopped by cancellation. */
export type ToolCallOutcome =
  { call: ToolCall; status: 'completed'; result: ToolCallResult } | { call: ToolCall; status: 'stopped' };

/** Answers a result to refuse the call with it, or nothing to let it run. */
export type ToolCallCheck = (call: ToolCall) => Promise<ToolCallResult | undefined>;

export interface RunToolCallsOptions {
  context: ToolExecutionContext;
  /** Cancellation of the turn; defaults to the context's signal. */
  signal?: AbortSignal;
  /** Runs before each call, one at a time, also inside a read-only run. */
  check?: ToolCallCheck;
  /** Runs one call; defaults to `dispatchToolCall` with the context. */
  execute?: (call: ToolCall) => Promise<ToolCallResult>;
  /** Sees every outcome in call order; a group's calls settle before the next group is checked. */
  onSettled?: (outcome: ToolCallOutcome) => Promise<void> | void;
  isReadOnly?: (name: string) => boolean;
}

export function toolRunFailedResult(call: ToolCall, error: unknown): ToolCallResult {
  const message = errorMessage(error);
  return errorResult(call, message ? `${TOOL_RUN_FAILED_TEXT} ${message}` : TOOL_RUN_FAILED_TEXT);
}

/** A check that asks `requestPermission` for every call not named in `preApprovedNames`. */
export function permissionCheck(
  requestPermission: (call: ToolCall) => Promise<PermissionAnswer>,
  preApprovedNames: ReadonlySet<string> = new Set(),
): ToolCallCheck {
  return async (call) => {
    if (preApprovedNames.has(call.name)) return undefined;
    return (await requestPermission(call)) === 'allow'
      ? undefined
      : errorResult(call, PERMISSION_DENIED_TEXT);
  };
}

/** Splits calls into runs of consecutive read-only calls and single other calls. */
export function groupToolCalls(
  calls: readonly ToolCall[],
  isReadOnly: (name: string) => boolean,
): ToolCall[][] {
  const groups: ToolCall[][] = [];
  for (const call of calls) {
    const last = groups.at(-1);
    const lastCall = last?.at(-1);
    if (last && lastCall && isReadOnly(lastCall.name) && isReadOnly(call.name)) last.push(call);
    else groups.push([call]);
  }
  return groups;
}

/**
 * Checks and runs `calls`, answering one outcome per call in call order. Never rejects for a
 * tool's failure: a check or executor that throws gives an error result, and cancellation marks
 * the interrupted call and every later one as stopped.
 */
export async function runToolCalls(
  calls: readonly ToolCall[],
  options: RunToolCallsOptions,
): Promise<ToolCallOutcome[]> {
  const signal = options.signal ?? options.context.signal;
  const execute = options.execute ?? ((call: ToolCall) => dispatchToolCall(call, options.context));
  const isReadOnly = options.isReadOnly ?? ((name: string) => READ_ONLY_TOOL_NAMES.has(name));
  const outcomes: ToolCallOutcome[] = [];

  const stopped = (call: ToolCall): ToolCallOutcome => ({ call, status: 'stopped' });
  const completed = (call: ToolCall, result: ToolCallResult): ToolCallOutcome => ({
    call,
    status: 'completed',
    result,
  });

  const checkOne = async (call: ToolCall): Promise<ToolCallOutcome | 'run'> => {
    if (signal?.aborted) return stopped(call);
    if (!options.check) return 'run';
    try {
      const refusal = await options.check(call);
      return refusal ? completed(call, refusal) : 'run';
    } catch (error) {
      return isAbortError(error) || signal?.aborted
        ? stopped(call)
        : completed(call, toolRunFailedResult(call, error));
    }
  };

  const runOne = async (call: ToolCall): Promise<ToolCallOutcome> => {
    if (signal?.aborted) return stopped(call);
    try {
      return completed(call, await execute(call));
    } catch (error) {
      return isAbortError(error) ? stopped(call) : completed(call, toolRunFailedResult(call, error));
    }
  };

  for (const group of groupToolCalls(calls, isReadOnly)) {
    const checked: { call: ToolCall; refused?: ToolCallOutcome }[] = [];
    for (const call of group) {
      const verdict = await checkOne(call);
      checked.push(verdict === 'run' ? { call } : { call, refused: verdict });
    }
    const settled = await Promise.all(
      checked.map(({ call, refused }) => (refused ? Promise.resolve(refused) : runOne(call))),
    );
    for (const outcome of settled) {
      outcomes.push(outcome);
      await options.onSettled?.(outcome);
    }
  }
  return outcomes;
}
