// Runs the tool calls of one step: checks, execution, post-processing and rule commands. The
// order and concurrency come from the tool layer's `runToolCalls`.
import type { KeptReads } from '../../data/kept-reads';
import { errorMessage } from '../../lib/backend';
import type { LogWriter } from '../../lib/logger';
import type { ToolResultBlock } from '../../models/adapters/types';
import {
  errorResult,
  limitForDisplay,
  limitForModel,
  type ModelContent,
  modelContentOf,
  modelContentText,
  PERMISSION_DENIED_TEXT,
  type PermissionAnswer,
  runToolCalls,
  TOOL,
  type ToolCall,
  type ToolCallOutcome,
  type ToolCallResult,
  type ToolExecutionContext,
  toolRunFailedResult,
  type TurnToolset,
  unavailableToolResult,
} from '../../tools';
import type { SessionTask } from '../../data/session-tasks';
import { abortError, isAbortError, raceWithAbort } from './cancellation';
import {
  checkClarificationResponse,
  INACTIVE_CLARIFICATION_MESSAGE,
  INVALID_CLARIFICATION_MESSAGE,
  readClarificationRequest,
  type ClarificationRequest,
} from './clarification';
import type { ToolOutputProtection } from './data-protection';
import type { AgentLoopEvent, AgentLoopEventSink } from './events';
import { ruleCommandText, type RuleStepLog } from './rule-activity';
import type { AgentLoopServices, RuleCommand, RuleEvent } from './services';
import { CLARIFICATION_UNAVAILABLE_TEXT, DATA_PROTECTION_FAILED_TEXT } from './texts';
import { hasUnfinishedTasks } from './unfinished-tasks';

export const MCP_TOOL_TIMEOUT_MS = 120_000;
const LOG_TARGET = 'assistant.tool';
const CLARIFICATION_TOOL = TOOL.request_clarification;

/** Turn state the tool runs read and change. */
export interface ToolTurnState {
  toolset: TurnToolset;
  unfinishedTasks: boolean;
  historyNudge: { query: string; retries: number } | null;
}

export interface ToolRunnerOptions {
  services: AgentLoopServices;
  emit: AgentLoopEventSink;
  signal?: AbortSignal;
  /** The context every dispatched call gets; the runner adds `trackFileChanges` for the shell. */
  executionContext: ToolExecutionContext;
  requestPermission: (call: ToolCall) => Promise<PermissionAnswer>;
  requestClarification?: (request: ClarificationRequest) => Promise<unknown>;
  identity: {
    conversationId?: string;
    sessionId?: string;
    turnId?: string;
    workspacePath?: string;
  };
  /** The turn's kept reads, for the rules. */
  reads?: KeptReads;
  protection: ToolOutputProtection | null;
  /** Protects the answers to the model's questions. */
  answerProtection: ToolOutputProtection | null;
  state: ToolTurnState;
  shellMustReportChangedFiles: () => Promise<boolean>;
}

/**
 * The tool names of one step: those the turn can run, offered to the model or not, and those
 * that run without asking.
 */
export interface StepToolNames {
  runnable: ReadonlySet<string>;
  preApproved: ReadonlySet<string>;
}

export interface StepRunResult {
  /** One block per call taken up, in call order. */
  toolResults: ToolResultBlock[];
  /** Before-action rule command outputs, to follow the results. */
  texts: string[];
  cancelled: boolean;
}

/** Stops the step once cancellation is noticed after a call has finished. */
class Cancelled extends Error {}

export class StepToolRunner {
  private readonly results: ToolResultBlock[] = [];
  private readonly texts: string[] = [];
  /** Calls whose result came from the check, not from running them. */
  private readonly refused = new Set<string>();
  private questionAbort: unknown = null;
  private readonly now: () => number;
  private readonly log: LogWriter;

  constructor(
    private readonly options: ToolRunnerOptions,
    private readonly names: StepToolNames,
    private readonly rules: RuleStepLog,
  ) {
    this.now = options.services.now ?? (() => Date.now());
    this.log = options.services.log ?? (() => undefined);
  }

  /** Runs the calls in order; consecutive read-only calls run together after their checks. */
  async run(calls: readonly ToolCall[]): Promise<StepRunResult> {
    let cancelled = false;
    try {
      await runToolCalls(calls, {
        context: this.options.executionContext,
        signal: this.options.signal,
        check: (call) =>
          call.name === CLARIFICATION_TOOL ? Promise.resolve(undefined) : this.check(call),
        execute: (call) =>
          call.name === CLARIFICATION_TOOL ? this.askQuestions(call) : this.execute(call),
        onSettled: (outcome) => this.settle(outcome),
      });
    } catch (error) {
      if (!(error instanceof Cancelled)) throw error;
      cancelled = true;
    }
    if (this.questionAbort !== null) throw this.questionAbort;
    cancelled ||= this.options.signal?.aborted === true;
    return { toolResults: this.results, texts: this.texts, cancelled };
  }

  private async settle(outcome: ToolCallOutcome): Promise<void> {
    if (outcome.status === 'stopped' || this.options.signal?.aborted) throw new Cancelled();
    const { call, result } = outcome;
    if (this.refused.has(call.id)) this.deliver(call, result);
    else if (call.name === CLARIFICATION_TOOL) {
      const answer = await this.protect(result, this.options.answerProtection).catch(
        (error: unknown) => this.stopOnAbort(error),
      );
      this.deliver(call, answer);
    } else await this.postProcess(call, result);
  }

  private logContext(call: ToolCall, extra: Record<string, unknown> = {}): Record<string, unknown> {
    return {
      conversationId: this.options.identity.conversationId ?? null,
      sessionId: this.options.identity.sessionId ?? null,
      toolCallId: call.id,
      toolName: call.name,
      ...extra,
    };
  }

  private refuse(call: ToolCall, result: ToolCallResult): ToolCallResult {
    this.refused.add(call.id);
    return result;
  }

  /**
   * Refuses a call of a tool the turn cannot run at once; for the others, rules, rule commands
   * and the permission request. Answers a result to refuse the call.
   */
  private async check(call: ToolCall): Promise<ToolCallResult | undefined> {
    if (!this.names.runnable.has(call.name)) {
      return this.refuse(call, unavailableToolResult(call, this.options.executionContext));
    }
    try {
      return await this.checkRulesAndPermission(call);
    } catch (error) {
      if (isAbortError(error) || this.options.signal?.aborted) throw abortError();
      return this.refuse(call, toolRunFailedResult(call, error));
    }
  }

  private async checkRulesAndPermission(call: ToolCall): Promise<ToolCallResult | undefined> {
    const rules = this.options.services.rules;
    if (rules) {
      const evaluation = await rules.evaluate({
        event: 'pre_tool_use',
        conversationId: this.options.identity.conversationId,
        sessionId: this.options.identity.sessionId,
        workspacePath: this.options.identity.workspacePath,
        toolCall: call,
        reads: this.options.reads,
      });
      if (evaluation.block) {
        const { ruleId, ruleName, message } = evaluation.block;
        this.rules.addActivity({
          ruleId,
          ruleName,
          event: 'pre_tool_use',
          action: 'block_tool',
          status: 'Stopped action',
        });
        return this.refuse(call, errorResult(call, `Stopped by rule '${ruleName}': ${message}`));
      }
      const outputs = await this.runRuleCommands(evaluation.commands, call, 'pre_tool_use');
      if (outputs.length > 0)
        this.texts.push(`Before-action rule command output:\n${outputs.join('\n')}`);
    }
    if (this.names.preApproved.has(call.name)) return undefined;
    this.options.emit({ type: 'permission_request', toolCall: call });
    try {
      const answer = await raceWithAbort(this.options.requestPermission(call), this.options.signal);
      return answer === 'allow'
        ? undefined
        : this.refuse(call, errorResult(call, PERMISSION_DENIED_TEXT));
    } catch (error) {
      if (isAbortError(error) || this.options.signal?.aborted) throw abortError();
      this.log(
        'WARN',
        LOG_TARGET,
        'tool_permission_failed',
        'Tool permission request failed',
        this.logContext(call, { error: errorMessage(error) }),
      );
      return this.refuse(call, toolRunFailedResult(call, error));
    }
  }

  /** Runs one call on its MCP server or through the dispatcher; only cancellation is thrown. */
  private async execute(
    call: ToolCall,
    context = this.options.executionContext,
  ): Promise<ToolCallResult> {
    this.options.emit({ type: 'tool_executing', toolCallId: call.id });
    const startedAt = this.now();
    this.log(
      'INFO',
      LOG_TARGET,
      'tool_execution_started',
      'Tool execution started',
      this.logContext(call, { inputKeys: Object.keys(call.input).sort() }),
    );
    try {
      const mcp = this.options.services.mcp;
      const address = mcp?.parseToolName(call.name) ?? null;
      if (mcp && address) {
        const answer = await mcp.callTool(address, call.input, {
          timeoutMs: MCP_TOOL_TIMEOUT_MS,
          signal: this.options.signal,
        });
        return {
          toolCallId: call.id,
          content: modelContentText(answer.content),
          isError: answer.isError,
          modelContent: answer.content,
        };
      }
      const withChanges =
        call.name === TOOL.shell
          ? { ...context, trackFileChanges: await this.options.shellMustReportChangedFiles() }
          : context;
      return await this.options.services.tools.dispatch(call, withChanges);
    } catch (error) {
      if (isAbortError(error) || this.options.signal?.aborted) throw error;
      this.log(
        'WARN',
        LOG_TARGET,
        'tool_execution_failed',
        'Tool execution failed',
        this.logContext(call, { durationMs: this.now() - startedAt, error: errorMessage(error) }),
      );
      return toolRunFailedResult(call, error);
    }
  }

  /** The result with what the model will receive redacted by `protection`, when given. */
  private async protect(
    result: ToolCallResult,
    protection: ToolOutputProtection | null,
  ): Promise<ToolCallResult> {
    if (!protection) return result;
    const { content, failed } = await protection.protectContent(modelContentOf(result));
    const isError =
      result.isError || (failed && modelContentText(content) === DATA_PROTECTION_FAILED_TEXT);
    return { ...result, modelContent: content, isError };
  }

  /** Redacts (when protected) and cuts what the model will receive. */
  private async protectAndLimit(
    call: ToolCall,
    result: ToolCallResult,
    toolName = call.name,
  ): Promise<ToolCallResult> {
    return limitForModel(await this.protect(result, this.options.protection), call, toolName);
  }

  private stopOnAbort(error: unknown): never {
    if (isAbortError(error) || this.options.signal?.aborted) throw new Cancelled();
    throw error;
  }

  private async postProcess(call: ToolCall, raw: ToolCallResult): Promise<void> {
    const startedAt = this.now();
    let result: ToolCallResult;
    try {
      await this.options.state.toolset.applyResultMetadata(raw.metadata);
      const ownName = this.options.services.mcp?.parseToolName(call.name)?.toolName ?? call.name;
      result = await this.protectAndLimit(call, raw, ownName);
    } catch (error) {
      if (isAbortError(error) || this.options.signal?.aborted) this.stopOnAbort(error);
      this.log(
        'WARN',
        LOG_TARGET,
        'tool_result_processing_failed',
        'Tool result processing failed',
        this.logContext(call, { error: errorMessage(error) }),
      );
      result = toolRunFailedResult(call, error);
    }
    const after = await this.applyAfterRules(call, result);
    this.deliver(call, after.result);
    this.log(
      'INFO',
      LOG_TARGET,
      'tool_execution_finished',
      'Tool execution finished',
      this.logContext(call, { durationMs: this.now() - startedAt, success: !after.result.isError }),
    );
    this.noteTasks(after.result);
    this.noteHistory(call, after.result);
    const outputs = await this.runRuleCommands(after.commands, call, 'post_tool_use').catch(
      (error: unknown) => this.stopOnAbort(error),
    );
    for (const output of outputs) this.rules.addCommandOutput(output);
  }

  private async applyAfterRules(
    call: ToolCall,
    result: ToolCallResult,
  ): Promise<{ result: ToolCallResult; commands: RuleCommand[] }> {
    const rules = this.options.services.rules;
    if (!rules) return { result, commands: [] };
    const changed = result.metadata?.changedFiles;
    const evaluation = await rules.evaluate({
      event: 'post_tool_use',
      conversationId: this.options.identity.conversationId,
      sessionId: this.options.identity.sessionId,
      workspacePath: this.options.identity.workspacePath,
      toolCall: call,
      toolResult: {
        content: result.content,
        isError: result.isError,
        changedFiles: Array.isArray(changed)
          ? changed.filter((file): file is string => typeof file === 'string')
          : [],
      },
      reads: this.options.reads,
    });
    for (const rule of evaluation.matchedRules) {
      if (rule.actionType === 'append_tool_result') {
        this.rules.addActivity({
          ruleId: rule.id,
          ruleName: rule.name,
          event: 'post_tool_use',
          action: 'append_tool_result',
          status: 'Added note',
        });
      }
    }
    for (const followUp of evaluation.followUps) {
      this.rules.addFollowUp(followUp.ruleName, followUp.message);
      this.rules.addActivity({
        ruleId: followUp.ruleId,
        ruleName: followUp.ruleName,
        event: 'post_tool_use',
        action: 'request_follow_up',
        status: 'Queued follow-up',
      });
    }
    return { result: withRuleNotes(result, evaluation.resultNotes), commands: evaluation.commands };
  }

  /** Appends the call's result block and reports it. */
  private deliver(call: ToolCall, result: ToolCallResult): void {
    const modelContent = modelContentOf(result);
    this.results.push({
      type: 'tool_result',
      tool_use_id: call.id,
      content: modelContent,
      is_error: result.isError,
    });
    this.options.protection?.learn(call.id, modelContent);
    this.emitResult(call, result);
  }

  private emitResult(call: ToolCall, result: ToolCallResult): void {
    const event: AgentLoopEvent = {
      type: 'tool_result',
      toolCallId: call.id,
      result: limitForDisplay(result.content),
      isError: result.isError,
    };
    if (result.metadata) event.metadata = result.metadata;
    this.options.emit(event);
  }

  private noteTasks(result: ToolCallResult): void {
    const tasks = result.metadata?.tasks;
    if (!Array.isArray(tasks)) return;
    this.options.state.unfinishedTasks = hasUnfinishedTasks(tasks as SessionTask[]);
    this.options.emit({ type: 'tasks_updated', tasks: tasks as SessionTask[] });
  }

  private noteHistory(call: ToolCall, result: ToolCallResult): void {
    if (result.isError) return;
    if (call.name === TOOL.history_fetch) this.options.state.historyNudge = null;
    if (call.name !== TOOL.history_search) return;
    const search = result.metadata?.historySearch as
      | { query?: unknown; resultCount?: unknown }
      | undefined;
    if (typeof search?.resultCount !== 'number' || search.resultCount <= 0) return;
    const query =
      typeof search.query === 'string' && search.query.trim() !== ''
        ? search.query
        : 'chat history';
    this.options.state.historyNudge = { query, retries: 0 };
  }

  /** Runs rule commands as shell calls shown before the triggering call; answers their texts. */
  private async runRuleCommands(
    commands: readonly RuleCommand[],
    trigger: ToolCall,
    event: RuleEvent,
  ): Promise<string[]> {
    const outputs: string[] = [];
    const context = {
      ...this.options.executionContext,
      allowShellAccess: true,
      shellAvailable: true,
    };
    for (const [index, command] of commands.entries()) {
      if (this.options.signal?.aborted) throw abortError();
      const input: Record<string, unknown> = { command: command.command };
      if (command.cwd) input.cwd = command.cwd;
      if (command.timeoutMs) input.timeout_ms = command.timeoutMs;
      const call: ToolCall = {
        id: `rule-command-${command.ruleId}-${trigger.id}-${index}`,
        name: TOOL.shell,
        input,
      };
      this.options.emit({ type: 'tool_call_start', toolCall: call, beforeToolCallId: trigger.id });
      this.options.emit({ type: 'tool_call_input', toolCallId: call.id, input });
      const result = await this.protectAndLimit(call, await this.execute(call, context));
      this.emitResult(call, result);
      this.rules.addActivity({
        ruleId: command.ruleId,
        ruleName: command.ruleName,
        event,
        action: 'run_command',
        status: result.isError ? 'Command failed' : 'Command succeeded',
        detail: command.command,
      });
      outputs.push(
        ruleCommandText({
          ruleName: command.ruleName,
          succeeded: !result.isError,
          cwd: command.cwd,
          command: command.command,
          output: modelContentText(modelContentOf(result)),
        }),
      );
    }
    return outputs;
  }

  /** Shows the model's questions and waits for the user; a cancellation rejects the turn. */
  private async askQuestions(call: ToolCall): Promise<ToolCallResult> {
    this.options.emit({ type: 'tool_executing', toolCallId: call.id });
    const ask = this.options.requestClarification;
    if (!ask) return errorResult(call, CLARIFICATION_UNAVAILABLE_TEXT);
    const request = readClarificationRequest(call.input, {
      conversationId: this.options.identity.conversationId,
      sessionId: this.options.identity.sessionId,
      assistantMessageId: this.options.identity.turnId,
      toolCallId: call.id,
    });
    if (!request) return errorResult(call, INVALID_CLARIFICATION_MESSAGE);
    this.options.emit({ type: 'clarification_request', request });
    let response: unknown;
    try {
      response = await raceWithAbort(ask(request), this.options.signal);
    } catch (error) {
      if (isAbortError(error) || this.options.signal?.aborted) {
        this.questionAbort = isAbortError(error) ? error : abortError();
        throw this.questionAbort;
      }
      const message = errorMessage(error).trim();
      return errorResult(call, message === '' ? INACTIVE_CLARIFICATION_MESSAGE : message);
    }
    const checked = checkClarificationResponse(request, response);
    if (!checked.ok) return errorResult(call, checked.message);
    this.options.emit({
      type: 'clarification_resolved',
      requestId: request.id,
      response: checked.value,
    });
    return { toolCallId: call.id, content: JSON.stringify(checked.value), isError: false };
  }
}

/** Appends "Rule notes:" to the content and to the model content. */
function withRuleNotes(result: ToolCallResult, notes: readonly string[]): ToolCallResult {
  if (notes.length === 0) return result;
  const text = ['Rule notes:', ...notes.map((note) => `- ${note}`)].join('\n');
  const appendTo = (content: ModelContent): ModelContent =>
    typeof content === 'string' ? `${content}\n${text}` : [...content, { type: 'text', text }];
  const noted: ToolCallResult = { ...result, content: `${result.content}\n${text}` };
  if (result.modelContent !== undefined) noted.modelContent = appendTo(result.modelContent);
  return noted;
}
