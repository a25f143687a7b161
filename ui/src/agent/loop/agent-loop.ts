// The agent turn: stream a completion, run its tool calls, feed the results back, repeat.
import { KeptReads } from '../../data/kept-reads';
import type { ContentBlock, ModelMessage, ModelToolDefinition } from '../../models/adapters/types';
import { providerIdentity } from '../../models/tasks/task-deps';
import {
  isShellToolAvailable,
  resolveShellEnvironment,
  TOOL,
  type ToolCall,
  type ToolCapabilityFlags,
  type ToolExecutionContext,
  type TurnToolset,
} from '../../tools';
import { canonicalJson } from '../../lib/canonical-json';
import { compactWithinTurn } from '../context/compact-within-turn';
import { fitMessagesToBudget } from '../context/fit-to-budget';
import { pruneOldToolResults } from '../context/prune-tool-results';
import { estimatePromptTokens } from '../context/token-estimate';
import { PROJECT_INSTRUCTIONS_HEADING } from '../prompt/instructions';
import { renderAgentHarness } from '../prompt/agent-harness';
import { buildTurnSystemPrompt, protectPromptInputs } from '../prompt/turn-system-prompt';
import { waitWithSignal } from './cancellation';
import {
  refuseToolOutput,
  ToolOutputProtection,
  type UserTextProtection,
  userTextProtection,
} from './data-protection';
import { appendErrorToAnswer, type AgentLoopEvent } from './events';
import type { AgentLoopRequest, AgentLoopResult, SteeringPhase } from './request';
import { RuleStepLog } from './rule-activity';
import { streamStepWithRetries, type StepOutput } from './stream-step';
import {
  ACKNOWLEDGEMENT_RETRY_TEXT,
  CONTINUE_TEXT,
  CONTINUE_WITH_TOOL_TEXT,
  CUT_OFF_TEXT,
  historyNudgeText,
  isBareAcknowledgement,
  LOCAL_MODEL_TOO_SMALL_TEXT,
  REPEAT_TEXT,
  REQUIRED_CONTEXT_TOO_LARGE_TEXT,
  STEP_LIMIT_TEXT,
  steeringBlock,
  TASK_LIST_NUDGE_TEXT,
} from './texts';
import { StepToolRunner, type StepToolNames, type ToolTurnState } from './tool-runner';
import { hasUnfinishedTasks } from './unfinished-tasks';

export const STEP_LIMIT = 1000;
const MAX_CONTINUATIONS = 4;
const MAX_REPEATS = 4;
const MAX_ACKNOWLEDGEMENT_RETRIES = 2;
const MAX_HISTORY_NUDGES = 2;
const CUT_OFF_REASONS = new Set(['length', 'max_tokens']);

type StepEnd = 'next' | 'end';

/** The identical-call-set counter: the same set in more than four consecutive steps stops. */
function callSetSignature(calls: readonly ToolCall[]): string {
  return calls.map((call) => `${call.name}:${canonicalJson(call.input)}`).join('\n');
}

const isCutOff = (reason: string | null) =>
  reason !== null && CUT_OFF_REASONS.has(reason.trim().toLowerCase());

/** The switches that choose the turn's tools and its system prompt. */
function capabilityFlags(request: AgentLoopRequest): ToolCapabilityFlags {
  return {
    allowShellAccess: request.allowShellAccess,
    shellAvailable: isShellToolAvailable(request),
    allowFileEdits: request.allowFileEdits,
    allowWebAccess: request.allowWebAccess,
    allowWebSearch: request.allowWebSearch,
    searchLensEnabled: request.searchLensEnabled,
    allowSubagents: request.allowSubagents,
    allowComputerUse: request.allowComputerUse,
    computerUseImages: request.computerUseImages,
  };
}

class AgentTurn {
  private readonly working: { messages: ModelMessage[] };
  private readonly usage = { inputTokens: 0, outputTokens: 0 };
  private readonly state: ToolTurnState;
  private lastSignature: string | null = null;
  private repeatCount = 0;
  private continuations = 0;
  private acknowledgementRetries = 0;
  private nudgeSentLastStep = false;
  private shellReportsChanges: Promise<boolean> | null = null;
  /** What the turn's checks and tools read from storage, read once while the window keeps it. */
  private readonly reads = new KeptReads();

  private constructor(
    private readonly request: AgentLoopRequest,
    private readonly flags: ToolCapabilityFlags,
    private readonly protection: ToolOutputProtection | null,
    private readonly userTexts: UserTextProtection,
    private readonly systemPrompt: string,
    toolset: TurnToolset,
  ) {
    this.working = { messages: [...request.messages] };
    this.state = {
      toolset,
      unfinishedTasks: hasUnfinishedTasks(request.sessionTasks),
      historyNudge: null,
    };
  }

  /** Set-up of a turn: the system prompt, fixed for the whole turn, and the toolset. */
  static async start(request: AgentLoopRequest): Promise<AgentTurn> {
    const flags = capabilityFlags(request);
    // Without a redactor, protected tool outputs are withheld rather than sent as they are.
    const protection =
      request.dataProtectionToolOutputsEnabled === true
        ? new ToolOutputProtection(
            request.services.redactToolOutput ?? refuseToolOutput,
            request.signal,
          )
        : null;
    const userTexts = userTextProtection({
      promptProtected: request.promptWasProtected === true,
      redact: request.services.redactUserTexts,
      toolOutputs: protection,
      signal: request.signal,
    });
    const shellEnvironment =
      request.shellEnvironment ??
      resolveShellEnvironment({
        containerBotId: request.containerBotId,
        hostPlatform: request.hostPlatform,
      });
    const toolset = await request.services.tools.createToolset(flags, {
      initialLoadedToolNames: request.initialLoadedToolNames,
      knowledgeExtensionIds: (request.activeKnowledgeSources ?? []).flatMap((source) =>
        source.extensionId ? [source.extensionId] : [],
      ),
    });
    // The harness, like the built-in prompt, sees the context only after the Data Protection pass.
    const inputs = await protectPromptInputs(
      {
        ...request,
        ...flags,
        shellEnvironment,
        coreToolNames: toolset.offeredCoreNames(),
        availableToolNames: toolset.availableNames(),
      },
      protection,
    );
    const harnessPrompt = await renderAgentHarness(
      { ...inputs, providerId: request.providerConfig.id },
      request.services.log,
    );
    const systemPrompt = buildTurnSystemPrompt(
      harnessPrompt ? { ...inputs, systemPromptOverride: harnessPrompt } : inputs,
    );
    return new AgentTurn(request, flags, protection, userTexts, systemPrompt, toolset);
  }

  private emit(event: AgentLoopEvent): void {
    this.request.onEvent(event);
  }

  private get signal() {
    return this.request.signal;
  }

  private append(message: ModelMessage): void {
    this.working.messages.push(message);
  }

  private result(): AgentLoopResult {
    return { messages: this.working.messages, usage: { ...this.usage } };
  }

  async run(): Promise<AgentLoopResult> {
    let step = 0;
    while (step < STEP_LIMIT && !this.signal?.aborted) {
      const end = await this.runStep();
      step++;
      if (end === 'end') return this.result();
    }
    if (!this.signal?.aborted) {
      this.append({ role: 'assistant', content: STEP_LIMIT_TEXT });
      this.emit({ type: 'text_delta', delta: STEP_LIMIT_TEXT });
      this.emit({ type: 'turn_complete' });
    }
    return this.result();
  }

  private async drainSteering(phase: SteeringPhase): Promise<string | null> {
    const drain = this.request.drainSteering;
    if (!drain) return null;
    try {
      const texts = (await drain(phase)).filter((text) => text.trim() !== '');
      const redact = this.userTexts.redact;
      // Texts that cannot be checked fail the drain: they are not sent.
      return steeringBlock(redact && texts.length > 0 ? await redact(texts, this.signal) : texts);
    } catch (error) {
      console.warn('[assistant] failed to drain steering guidance', error);
      return null;
    }
  }

  /** Ends the turn with an error answer. */
  private endWithError(message: string, answer = ''): StepEnd {
    this.append({ role: 'assistant', content: appendErrorToAnswer(answer, message) });
    this.emit({ type: 'error', message });
    this.emit({ type: 'turn_complete' });
    return 'end';
  }

  private offeredTools(): { tools: ModelToolDefinition[]; names: StepToolNames } {
    const { toolset } = this.state;
    const tools = toolset.offered();
    return {
      tools,
      names: {
        // A tool loaded in an earlier turn is no longer offered, but a call of it still runs.
        runnable: new Set(toolset.availableNames()),
        preApproved: new Set(
          tools.map((tool) => tool.name).filter((name) => toolset.isPreApproved(name)),
        ),
      },
    };
  }

  private async runStep(): Promise<StepEnd | 'restart'> {
    const request = this.request;
    const budget = request.promptBudget;

    const steering = await this.drainSteering('before_model');
    if (steering) this.append({ role: 'user', content: steering });

    if (budget) {
      const pruned = pruneOldToolResults(this.working.messages, {
        promptBudgetTokens: budget.promptBudgetTokens,
        calibrationFactor: request.calibrationFactor,
        protectedUserTurns: 0,
      });
      if (pruned.prunedCount > 0) this.working.messages = pruned.messages;
    }
    if (this.protection)
      this.working.messages = await this.protection.protectMessages(this.working.messages);

    const { tools, names } = this.offeredTools();
    if (budget) {
      const fixed = estimatePromptTokens({
        systemPrompt: this.systemPrompt,
        messages: [],
        tools,
        calibrationFactor: request.calibrationFactor,
      });
      if (fixed > budget.promptBudgetTokens) {
        return this.endWithError(
          this.systemPrompt.includes(PROJECT_INSTRUCTIONS_HEADING)
            ? REQUIRED_CONTEXT_TOO_LARGE_TEXT
            : LOCAL_MODEL_TOO_SMALL_TEXT,
        );
      }
    }

    const output = await this.streamFitted(tools);
    if (output === 'restart') return 'restart';
    if (output === 'too_small') return this.endWithError(LOCAL_MODEL_TOO_SMALL_TEXT);
    if (this.signal?.aborted) return 'end';

    if (isCutOff(output.finishReason)) {
      if (this.continuations < MAX_CONTINUATIONS) {
        this.continuations++;
        this.append({
          role: 'assistant',
          content: output.text.trim() === '' ? CUT_OFF_TEXT : output.text,
        });
        this.append({
          role: 'user',
          content: output.calls.length > 0 ? CONTINUE_WITH_TOOL_TEXT : CONTINUE_TEXT,
        });
        return 'next';
      }
      if (output.calls.length > 0) return this.endWithError(CUT_OFF_TEXT, output.text);
    }

    if (output.calls.length === 0) return this.answerWithoutCalls(output);
    return this.runCalls(output, names);
  }

  /** Fits the working list and streams; refits after an overflow; compacts as a last resort. */
  private async streamFitted(
    tools: ModelToolDefinition[],
  ): Promise<StepOutput | 'restart' | 'too_small'> {
    const request = this.request;
    const budget = request.promptBudget;
    const passes = budget ? 2 : 1;
    for (let pass = 1; pass <= passes; pass++) {
      let messages = this.working.messages;
      if (budget) {
        const fitted = fitMessagesToBudget({
          systemPrompt: this.systemPrompt,
          messages,
          tools,
          promptBudgetTokens: budget.promptBudgetTokens,
          calibrationFactor: request.calibrationFactor,
          aggressive: pass === 2,
        });
        if (!fitted.fits) continue;
        messages = fitted.messages;
      }
      this.emit({ type: 'awaiting_model' });
      const tracker = request.services.startModelRequest({
        task: request.modelRequestTask ?? 'chat_turn',
        provider: providerIdentity(request.providerConfig),
        model: request.model,
        assignmentId: request.modelAssignmentId,
        assignmentSource: request.modelAssignmentSource,
        assignmentConfigured: request.modelAssignmentConfigured,
        conversationId: request.conversationId,
        sessionId: request.sessionId,
        attempt: pass,
      });
      const output = await streamStepWithRetries({
        adapter: request.provider,
        request: {
          model: request.model,
          systemPrompt: this.systemPrompt,
          tools,
          contextWindowTokens: budget?.contextWindowTokens,
          maxOutputTokens: budget?.reservedOutputTokens,
          signal: this.signal,
        },
        messages,
        tracker,
        emit: (event) => this.emit(event),
        onUsage: (inputTokens, outputTokens) => {
          this.usage.inputTokens += inputTokens;
          this.usage.outputTokens += outputTokens;
        },
        wait: request.services.wait ?? waitWithSignal,
      });
      if (!output.overflow) return output;
    }
    if (!budget) return 'too_small';
    const compacted = compactWithinTurn({
      messages: this.working.messages,
      systemPrompt: this.systemPrompt,
      tools,
      promptBudgetTokens: budget.promptBudgetTokens,
      calibrationFactor: request.calibrationFactor,
    });
    if (!compacted) return 'too_small';
    this.working.messages = compacted;
    this.protection?.reset();
    return 'restart';
  }

  private answerWithoutCalls(output: StepOutput): StepEnd {
    const nudge = this.state.historyNudge;
    if (nudge && nudge.retries < MAX_HISTORY_NUDGES) {
      nudge.retries++;
      this.retract(output.text);
      this.append({ role: 'user', content: historyNudgeText(nudge.query) });
      return 'next';
    }
    if (nudge) this.state.historyNudge = null;
    if (
      this.nudgeSentLastStep &&
      this.acknowledgementRetries < MAX_ACKNOWLEDGEMENT_RETRIES &&
      isBareAcknowledgement(output.text)
    ) {
      this.acknowledgementRetries++;
      this.nudgeSentLastStep = false;
      this.retract(output.text);
      this.append({ role: 'user', content: ACKNOWLEDGEMENT_RETRY_TEXT });
      return 'next';
    }
    this.nudgeSentLastStep = false;
    this.append({ role: 'assistant', content: output.text });
    this.emit({ type: 'turn_complete' });
    return 'end';
  }

  private retract(text: string): void {
    if (text.length > 0) this.emit({ type: 'text_retract', chars: text.length });
  }

  private async runCalls(output: StepOutput, names: StepToolNames): Promise<StepEnd> {
    this.nudgeSentLastStep = false;
    const signature = callSetSignature(output.calls);
    if (signature === this.lastSignature) this.repeatCount++;
    else {
      this.lastSignature = signature;
      this.repeatCount = 1;
    }
    if (this.repeatCount > MAX_REPEATS) {
      this.append({ role: 'assistant', content: REPEAT_TEXT });
      this.emit({ type: 'error', message: REPEAT_TEXT });
      this.emit({ type: 'turn_complete' });
      return 'end';
    }

    const assistantContent: ContentBlock[] = [];
    if (output.text !== '') assistantContent.push({ type: 'text', text: output.text });
    for (const call of output.calls) {
      assistantContent.push({ type: 'tool_use', id: call.id, name: call.name, input: call.input });
    }
    this.append({ role: 'assistant', content: assistantContent });

    const rules = new RuleStepLog();
    const runner = new StepToolRunner(this.runnerOptions(), names, rules);
    const ran = await runner.run(output.calls);
    if (ran.cancelled || this.signal?.aborted) return 'end';

    const blocks: ContentBlock[] = [...ran.toolResults];
    const texts = [...ran.texts, ...rules.texts()];
    if (this.state.unfinishedTasks && !output.calls.some((call) => call.name === TOOL.todo_write)) {
      texts.push(TASK_LIST_NUDGE_TEXT);
      this.nudgeSentLastStep = true;
    }
    const steering = await this.drainSteering('after_tools');
    if (steering) texts.push(steering);
    for (const text of texts) blocks.push({ type: 'text', text });
    this.append({ role: 'user', content: blocks });
    return 'next';
  }

  private executionContext(): ToolExecutionContext {
    const request = this.request;
    return {
      ...this.flags,
      conversationId: request.conversationId,
      turnId: request.turnId,
      sessionId: request.sessionId,
      requesterId: request.requesterId,
      containerBotId: request.containerBotId,
      workspacePath: request.workspacePath ?? undefined,
      directoryAccess: request.directoryAccess,
      providerConfig: request.providerConfig,
      availableProviders: request.availableProviders,
      model: request.model,
      skills: request.skills ? [...request.skills] : undefined,
      signal: this.signal,
      requestPermission: request.requestPermission,
      onEvent: (event) => this.emit(event as unknown as AgentLoopEvent),
      loadedToolNames: [...this.state.toolset.loadedNames],
      activeKnowledgeSources: request.activeKnowledgeSources
        ? [...request.activeKnowledgeSources]
        : undefined,
      reads: this.reads,
    };
  }

  private runnerOptions() {
    const request = this.request;
    return {
      services: request.services,
      emit: (event: AgentLoopEvent) => this.emit(event),
      signal: this.signal,
      executionContext: this.executionContext(),
      requestPermission: request.requestPermission,
      requestClarification: request.requestClarification,
      identity: {
        conversationId: request.conversationId,
        sessionId: request.sessionId,
        turnId: request.turnId,
        workspacePath: request.workspacePath ?? undefined,
      },
      reads: this.reads,
      protection: this.protection,
      answerProtection: this.userTexts.answers,
      state: this.state,
      shellMustReportChangedFiles: () => {
        const rules = request.services.rules;
        this.shellReportsChanges ??= rules
          ? rules
              .shellMustReportChangedFiles(request.workspacePath ?? undefined, this.reads)
              .catch(() => false)
          : Promise.resolve(false);
        return this.shellReportsChanges;
      },
    };
  }
}

/**
 * Runs one agent turn. Answers the working message list with everything the turn appended and
 * the summed usage; rejects with an abort error when cancellation interrupts a stream, a backoff
 * or a question set, and with a stream error that is neither retryable nor an overflow.
 */
export async function runAgentLoop(request: AgentLoopRequest): Promise<AgentLoopResult> {
  return (await AgentTurn.start(request)).run();
}
