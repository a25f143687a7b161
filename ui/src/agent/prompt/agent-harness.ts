// An extension's assistant behaviour may write the whole system prompt of a turn. The turn hands
// it what it knows about itself; no answer, or a failure, keeps the built-in prompt.
import { describeError, logEvent, type LogWriter } from '../../lib/logger';
import { currentDateLines, resolveTimeZone } from './current-date';
import type { SystemPromptInputs } from './inputs';

export const HARNESS_FALLBACK_ID = 'vesk.builtin.default';

export type AgentHarnessContext = ReturnType<typeof agentHarnessContext>;

/** Answers the replacement prompt, or null to keep the built-in one. */
export type AgentHarnessRenderer = (context: AgentHarnessContext) => Promise<string | null>;

let renderer: AgentHarnessRenderer | null = null;

/** Set by the extensions platform while an assistant behaviour is chosen. */
export function setAgentHarnessRenderer(next: AgentHarnessRenderer | null): void {
  renderer = next;
}

export interface HarnessTurn extends SystemPromptInputs {
  conversationId?: string;
  providerId: string;
  model: string;
  containerBotId?: string;
  hostPlatform?: string;
  dataProtectionToolOutputsEnabled?: boolean;
  promptWasProtected?: boolean;
  projectInstructions?: string;
  projectInstructionSourceCount?: number;
}

export function agentHarnessContext(turn: HarnessTurn) {
  const now = turn.now ?? new Date();
  const timeZone = resolveTimeZone(turn.localTimeZone);
  const shell = turn.allowShellAccess !== false && turn.shellAvailable !== false;
  const browse = turn.allowWebAccess !== false;
  const search = turn.allowWebSearch === true;
  return {
    apiVersion: 1,
    timestamp: now.toISOString(),
    currentDate: { timeZone, utc: now.toISOString().slice(0, 10), lines: currentDateLines(now, timeZone) },
    run: {
      source: turn.containerBotId ? 'agent' : 'chat',
      conversationId: turn.conversationId ?? null,
      providerId: turn.providerId,
      model: turn.model,
      systemPromptMode: turn.systemPromptMode ?? 'full',
      containerBotId: turn.containerBotId ?? null,
    },
    app: { name: 'Vesk Tarn', harnessFallbackId: HARNESS_FALLBACK_ID, hostPlatform: turn.hostPlatform ?? null },
    availability: {
      shell: { available: shell, environment: turn.shellEnvironment ?? null, ...(shell ? {} : { reason: 'disabled' }) },
      web: { browse, search, ...(browse || search ? {} : { reason: 'disabled' }) },
      subagents: { available: turn.allowSubagents === true, ...(turn.allowSubagents === true ? {} : { reason: 'disabled' }) },
      computerUse: {
        available: turn.allowComputerUse === true,
        imageInput: turn.computerUseImages === true,
        ...(turn.allowComputerUse === true ? {} : { reason: 'disabled' }),
      },
      chatHistory: { search: true, fetch: true, permission: 'history.search' },
      dataProtection: {
        promptWasProtected: turn.promptWasProtected === true,
        toolOutputsProtected: turn.dataProtectionToolOutputsEnabled === true,
      },
    },
    workspace: {
      path: turn.workspacePath ?? null,
      directoryAccess: turn.directoryAccess ?? [],
      profileFiles: (turn.workspaceProfileFiles ?? []).map((file) => file.name),
    },
    instructions: {
      custom: turn.customInstructions ?? null,
      project: turn.projectInstructions?.trim() ? turn.projectInstructions : null,
      projectSourceCount: turn.projectInstructionSourceCount ?? 0,
      workingStyle: turn.workingStyle?.id ?? null,
      cavemanTalkEnabled: turn.cavemanTalkEnabled === true,
    },
    memory: {
      workingBrief: turn.workingBrief ?? null,
      attachedPacks: (turn.attachedMemoryPacks ?? []).map((pack) => pack.title),
      compactionSummary: turn.compactionSummary ?? null,
      compactedContext: turn.compactedContext ?? null,
    },
    skills: {
      loaded: (turn.skills ?? []).map((skill) => ({ name: skill.name, description: skill.description, source: skill.source ?? 'personal' })),
      omittedNames: [...(turn.omittedSkillNames ?? [])],
      omittedCount: turn.omittedSkillNames?.length ?? 0,
    },
  };
}

/** The chosen behaviour's prompt for the turn; null keeps the built-in prompt. */
export async function renderAgentHarness(turn: HarnessTurn, log?: LogWriter): Promise<string | null> {
  if (!renderer || turn.systemPromptOverride?.trim()) return null;
  try {
    const text = await renderer(structuredClone(agentHarnessContext(turn)));
    return text?.trim() ? text.trim() : null;
  } catch (error) {
    (log ?? logEvent)(
      'WARN',
      'assistant.session',
      'agent_harness_render_failed',
      'Extension assistant behavior failed; falling back to the built-in prompt.',
      { error: describeError(error) },
    );
    return null;
  }
}
