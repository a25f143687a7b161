// The status summary of a chat or an agent: one line per item, items without a value left out.
import type {
  ContextSaverSavings,
  PromptUsageRecord,
  SessionState,
} from '../../data/session-state';
import { goalOf, type GoalStatus } from '../goal/standing-goal';

export interface StatusInput {
  /** "{agent} right now", "Agent right now" or "This chat right now". */
  title: string;
  providerName: string | null;
  model: string | null;
  workspacePath: string | null;
  workingStyleLabel: string | null;
  /** Agents only: where the agent runs. */
  runtime?: string | null;
  terminalAccess: boolean;
  webAccess: boolean;
  outputTrimming: boolean;
  rideruvAdur: boolean;
  /** The window's workspace preflight line, after "Zividuz Eduze: ". */
  zividuzEduze?: string;
  /** Agents only: the approval mode. */
  approvalMode?: string | null;
  /** Agents only: "{platform} • {scope}". */
  channel?: string;
  /** The window's lines on the prompt's makeup and the last request, after the budget lines. */
  contextMakeup?: boolean;
  session: { status: 'active' | 'archived'; state: SessionState } | null;
  quickActions: readonly string[];
}

/** What a status card shows, as fields. */
export interface StatusRecord {
  providerName: string | null;
  model: string | null;
  workspacePath: string | null;
  workingStyleLabel: string;
  terminalAccess: boolean;
  webAccess: boolean;
  outputTrimming: boolean;
  rideruvAdur: boolean;
  contextSaver: ContextSaverSavings | null;
  sessionStatus: 'active' | 'archived' | null;
  turnCount: number;
  estimatedPromptTokens: number | null;
  promptBudgetTokens: number | null;
  compactAtTokens: number | null;
  compactToTokens: number | null;
  contextWindowTokens: number | null;
  breakdown: Record<string, unknown> | null;
  goal: string | null;
  goalStatus: GoalStatus | null;
  goalTurnsUsed: number | null;
  goalMaxTurns: number | null;
  goalPausedReason: string | null;
}

const onOff = (on: boolean) => (on ? 'On' : 'Off');
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** 950, 12.3k, 1.5M: one decimal from a thousand on. */
export function shortCount(value: number): string {
  if (value >= 1e6) return `${(value / 1e6).toFixed(1)}M`;
  if (value >= 1e3) return `${(value / 1e3).toFixed(1)}k`;
  return String(Math.round(value));
}

export function approvalStyle(mode: string | null | undefined): string {
  if (mode === 'guided') return 'Check first';
  if (mode === 'full') return 'Full trust';
  return 'Can work on its own';
}

export const AGENT_QUICK_ACTIONS = [
  '/new',
  '/status',
  '/goal status',
  '/ai status',
  '/model list',
  '/model use <id>',
  '/list-skills',
  '/recap',
  '/help',
  '/btw <question>',
  '/approve [code]',
  '/approve-all',
  '/deny [code]',
];

function modelLine(input: StatusInput): string {
  const known = [input.providerName, input.model].filter((part): part is string => !!part);
  return `Model: ${known.length > 0 ? known.join(' • ') : 'not selected'}`;
}

function goalLine(state: SessionState): string | null {
  const goal = goalOf(state);
  if (!goal) return null;
  const progress = `(${goal.turnsUsed}/${goal.maxTurns})`;
  if (goal.status === 'paused') {
    const reason = goal.pausedReason ? ` - ${goal.pausedReason}` : '';
    return `Goal: Paused ${progress}${reason} - ${goal.goal}`;
  }
  return `Goal: ${goal.status === 'done' ? 'Done' : 'Active'} ${progress} - ${goal.goal}`;
}

function budgetLines(usage: PromptUsageRecord): string[] {
  const used = shortCount(usage.estimatedPromptTokens);
  const budget = shortCount(usage.promptBudgetTokens);
  return [
    `Context used: ${used} / ${budget} prompt tokens`,
    `Compacts near: ${shortCount(usage.compactAtTokens)} • targets: ${shortCount(usage.compactToTokens)}`,
    `Context window: ${shortCount(usage.contextWindowTokens)}`,
  ];
}

/** The parts of a prompt, in the order a tie for the largest is settled. */
const PROMPT_PARTS: readonly { label: string; key: string }[] = [
  { label: 'Tarn setup', key: 'setupTokens' },
  { label: 'Project instructions', key: 'projectInstructionTokens' },
  { label: 'Tools', key: 'toolTokens' },
  { label: 'Skills', key: 'skillTokens' },
  { label: 'Memory', key: 'memoryTokens' },
  { label: 'Chat', key: 'liveContextTokens' },
];

function topCost(breakdown: Record<string, unknown> | null): string {
  let top: { label: string; tokens: number } | null = null;
  for (const { label, key } of PROMPT_PARTS) {
    const tokens = breakdown?.[key];
    if (typeof tokens !== 'number' || !Number.isFinite(tokens) || tokens <= 0) continue;
    if (!top || tokens > top.tokens) top = { label, tokens };
  }
  return top ? ` • top cost ${top.label} ${shortCount(top.tokens)}` : '';
}

function contextMakeupLines(usage: PromptUsageRecord): string[] {
  const chat = usage.estimatedLiveContextTokens;
  const startup = Math.max(0, usage.estimatedPromptTokens - chat);
  const makeup = `Context makeup: startup ${shortCount(startup)} • chat ${shortCount(chat)}`;
  const lines = [makeup + topCost(usage.breakdown)];
  if (usage.lastInputTokens !== null) {
    const output =
      usage.lastOutputTokens !== null ? ` • ${shortCount(usage.lastOutputTokens)} output` : '';
    lines.push(`Last request: ${shortCount(usage.lastInputTokens)} input${output}`);
  }
  return lines;
}

export function statusLines(input: StatusInput): string[] {
  const state = input.session?.state ?? null;
  const usage = state?.promptUsage ?? null;
  const saver = state?.contextSaver;
  const saved =
    saver && saver.optimizedCommands > 0 && saver.estimatedSavedTokens > 0
      ? `${shortCount(saver.estimatedSavedTokens)} tokens from ${plural(saver.optimizedCommands, 'use')}`
      : null;
  const sessionLine = input.session
    ? `${input.session.status === 'archived' ? 'Archived' : 'Active'} • ${plural(state!.turnCount, 'turn')}`
    : 'Not started yet';
  const lines: (string | null | undefined)[] = [
    input.title,
    modelLine(input),
    `Workspace: ${input.workspacePath || 'None yet'}`,
    `Working Style: ${input.workingStyleLabel || 'Balanced'}`,
    input.runtime !== undefined ? `Runs in: ${input.runtime || 'host'}` : null,
    `Terminal access: ${onOff(input.terminalAccess)}`,
    `Web access: ${onOff(input.webAccess)}`,
    `Output Trimming: ${onOff(input.outputTrimming)}`,
    `Rideruv Adur: ${input.rideruvAdur ? 'On (on-demand)' : 'Off'}`,
    input.zividuzEduze !== undefined ? `Zividuz Eduze: ${input.zividuzEduze}` : null,
    saved ? `Saved this chat: ${saved}` : null,
    ...(usage ? budgetLines(usage) : []),
    ...(usage && input.contextMakeup ? contextMakeupLines(usage) : []),
    input.approvalMode !== undefined
      ? `Approval style: ${approvalStyle(input.approvalMode)}`
      : null,
    input.channel !== undefined ? `Channel: ${input.channel}` : null,
    `Session: ${sessionLine}`,
    state ? goalLine(state) : null,
    state?.contextSummary
      ? 'Earlier parts of this session were summarized to keep things focused.'
      : null,
    usage ? 'Context compaction is tracking the live prompt budget for this session.' : null,
    state?.shell.cwd ? `Current terminal folder: ${state.shell.cwd}` : null,
    `Quick actions: ${input.quickActions.join(', ')}`,
  ];
  return lines.filter((line): line is string => typeof line === 'string' && line !== '');
}

export function statusRecord(input: StatusInput): StatusRecord {
  const state = input.session?.state ?? null;
  const usage = state?.promptUsage ?? null;
  const goal = state ? goalOf(state) : null;
  return {
    providerName: input.providerName,
    model: input.model,
    workspacePath: input.workspacePath,
    workingStyleLabel: input.workingStyleLabel || 'Balanced',
    terminalAccess: input.terminalAccess,
    webAccess: input.webAccess,
    outputTrimming: input.outputTrimming,
    rideruvAdur: input.rideruvAdur,
    contextSaver: state ? { ...state.contextSaver } : null,
    sessionStatus: input.session?.status ?? null,
    turnCount: state?.turnCount ?? 0,
    estimatedPromptTokens: usage?.estimatedPromptTokens ?? null,
    promptBudgetTokens: usage?.promptBudgetTokens ?? null,
    compactAtTokens: usage?.compactAtTokens ?? null,
    compactToTokens: usage?.compactToTokens ?? null,
    contextWindowTokens: usage?.contextWindowTokens ?? null,
    breakdown: usage?.breakdown ?? null,
    goal: goal?.goal ?? null,
    goalStatus: goal?.status ?? null,
    goalTurnsUsed: goal?.turnsUsed ?? null,
    goalMaxTurns: goal?.maxTurns ?? null,
    goalPausedReason: goal?.pausedReason ?? null,
  };
}
