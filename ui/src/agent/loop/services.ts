// What the agent loop needs from the rest of the interface; the session turn wires the real ones.
import type { KeptReads } from '../../data/kept-reads';
import type { LogWriter } from '../../lib/logger';
import type { StartModelRequest } from '../../models/tasks/request-tracker';
import {
  type DispatchSources,
  dispatchToolCall,
  type ModelContent,
  type ToolCall,
  type ToolCallResult,
  type ToolCapabilityFlags,
  type ToolExecutionContext,
  type ToolSources,
  TurnToolset,
  type TurnToolsetOptions,
} from '../../tools';
import type { TurnRuleActionType, TurnRuleEvent } from '../rules/turn-rule';
import type { Wait } from './cancellation';

/** The tool layer as the loop uses it. */
export interface ToolHost {
  /** The tools offered during one turn and the names loaded so far. */
  createToolset(
    flags: ToolCapabilityFlags,
    options: Omit<TurnToolsetOptions, 'sources'>,
  ): Promise<TurnToolset>;
  /** Runs one call; only cancellation is thrown. */
  dispatch(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult>;
}

/** The tool layer over the given registries; the session-wide ones by default. */
export function createToolHost(sources: ToolSources & DispatchSources = {}): ToolHost {
  return {
    createToolset: (flags, options) => TurnToolset.create(flags, { ...options, sources }),
    dispatch: (call, context) => dispatchToolCall(call, context, sources),
  };
}

export interface McpToolAddress {
  serverId: string;
  toolName: string;
}

export interface McpToolHost {
  parseToolName(name: string): McpToolAddress | null;
  callTool(
    address: McpToolAddress,
    args: Record<string, unknown>,
    options: { timeoutMs: number; signal?: AbortSignal },
  ): Promise<{ content: ModelContent; isError: boolean }>;
}

export type RuleEvent = Extract<TurnRuleEvent, 'pre_tool_use' | 'post_tool_use'>;
export type RuleActionType = Exclude<TurnRuleActionType, 'add_guidance'>;

export interface RuleCommand {
  ruleId: string;
  ruleName: string;
  command: string;
  cwd?: string | null;
  timeoutMs?: number | null;
}

export interface TurnRuleEvaluation {
  matchedRules: { id: string; name: string; actionType: TurnRuleActionType }[];
  resultNotes: string[];
  followUps: { ruleId: string; ruleName: string; message: string }[];
  commands: RuleCommand[];
  block: { ruleId: string; ruleName: string; message: string } | null;
}

export interface RuleEvaluationInput {
  event: RuleEvent;
  conversationId?: string;
  sessionId?: string;
  workspacePath?: string;
  toolCall: ToolCall;
  toolResult?: { content: string; isError: boolean; changedFiles: string[] };
  /** The turn's kept reads: the rules are then read once per turn, and again after an edit. */
  reads?: KeptReads;
}

/** The turn rules around tool calls. */
export interface TurnRulesHost {
  evaluate(input: RuleEvaluationInput): Promise<TurnRuleEvaluation>;
  /** Whether shell calls must report the files they changed, for rules on file edits. */
  shellMustReportChangedFiles(
    workspacePath: string | undefined,
    reads?: KeptReads,
  ): Promise<boolean>;
}

export interface AgentLoopServices {
  tools: ToolHost;
  startModelRequest: StartModelRequest;
  mcp?: McpToolHost;
  rules?: TurnRulesHost;
  /** Protects one tool-output text; used only when the turn protects tool outputs. */
  redactToolOutput?: (text: string, signal?: AbortSignal) => Promise<string>;
  /**
   * Redacts what the user writes while the turn runs, all texts or none; used only when the
   * turn's prompt was protected.
   */
  redactUserTexts?: (texts: readonly string[], signal?: AbortSignal) => Promise<string[]>;
  log?: LogWriter;
  /** Backoff waits; a timer by default. */
  wait?: Wait;
  now?: () => number;
}
