// The read-only preflight run: the agent loop with only the workspace search and read tools,
// stopped by a watchdog when nothing happens for two minutes.
import type { ContentBlock } from '../../models/adapters/types';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { TaskModel } from '../../models/tasks/task-deps';
import { type DirectoryAccessEntry, TOOL, type ToolCall } from '../../tools';
import { abortError, throwIfAborted } from '../loop/cancellation';
import type { AgentLoopEvent } from '../loop/events';
import { loadInstructions } from '../prompt/instructions';
import type { SessionTurnDeps } from '../session/turn-deps';

const PREFLIGHT_STALL_MS = 120_000;
const PREFLIGHT_STALLED_MESSAGE = 'Zividuz Eduze preflight stalled.';

const READ_ONLY_TOOLS: string[] = [TOOL.glob, TOOL.grep, TOOL.read_file];
const ALLOWED_TOOLS: ReadonlySet<string> = new Set([...READ_ONLY_TOOLS, TOOL.search_tools]);

const PREFLIGHT_INSTRUCTIONS = [
  'You are running an internal read-only preflight investigation.',
  'Only use read-only workspace search and file-reading tools.',
  'Do not run terminal commands, edit files, write files, browse the web, or spawn agents.',
  'Return the requested JSON result and keep it concise.',
].join('\n');

/** Raised when the watchdog stopped the run. */
export class PreflightStalledError extends Error {
  constructor() {
    super(PREFLIGHT_STALLED_MESSAGE);
  }
}

export type InvestigationDeps = Pick<
  SessionTurnDeps,
  'runLoop' | 'loopServices' | 'modelTasks' | 'readTextFile'
>;

export interface InvestigationRequest extends TaskModel {
  prompt: string;
  workspacePath: string;
  directoryAccess: DirectoryAccessEntry[];
  availableProviders?: ProviderConfig[];
  signal?: AbortSignal;
  protectToolOutputs?: boolean;
}

export interface InvestigationResult {
  text: string;
  reasoning: string;
  toolCalls: number;
}

const ACTIVITY = new Set<AgentLoopEvent['type']>([
  'text_delta',
  'reasoning_delta',
  'tool_call_start',
  'tool_result',
]);

function blockText(content: string | ContentBlock[]): string {
  if (typeof content === 'string') return content;
  return content
    .flatMap((block) => (block.type === 'text' ? [block.text] : []))
    .join('\n');
}

/** Aborts `controller` once no activity was seen for the stall time. */
function stallWatchdog(controller: AbortController) {
  let stalled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      stalled = true;
      controller.abort(new PreflightStalledError());
    }, PREFLIGHT_STALL_MS);
  };
  arm();
  return { arm, stop: () => clearTimeout(timer), stalled: () => stalled };
}

export async function runContextScoutInvestigation(
  request: InvestigationRequest,
  deps: InvestigationDeps,
): Promise<InvestigationResult> {
  throwIfAborted(request.signal);
  const controller = new AbortController();
  const forward = () => controller.abort(request.signal?.reason);
  request.signal?.addEventListener('abort', forward, { once: true });
  const watchdog = stallWatchdog(controller);
  let streamed = '';
  let reasoning = '';
  let toolCalls = 0;
  const onEvent = (event: AgentLoopEvent) => {
    if (ACTIVITY.has(event.type)) watchdog.arm();
    if (event.type === 'text_delta') streamed += event.delta;
    if (event.type === 'reasoning_delta') reasoning += event.delta;
    if (event.type === 'tool_call_start') toolCalls += 1;
  };
  try {
    const instructions = await loadInstructions(
      request.workspacePath,
      request.directoryAccess,
      PREFLIGHT_INSTRUCTIONS,
      deps.readTextFile,
    );
    const result = await deps.runLoop({
      messages: [{ role: 'user', content: request.prompt }],
      provider: deps.modelTasks.createAdapter(request.providerConfig),
      providerConfig: request.providerConfig,
      availableProviders: request.availableProviders,
      model: request.model,
      workspacePath: request.workspacePath,
      directoryAccess: request.directoryAccess,
      customInstructions: instructions.customInstructions,
      allowShellAccess: false,
      allowFileEdits: false,
      allowWebAccess: false,
      allowWebSearch: false,
      allowSubagents: false,
      initialLoadedToolNames: READ_ONLY_TOOLS,
      modelRequestTask: 'context_scout',
      modelAssignmentId: request.assignmentId,
      modelAssignmentSource: request.assignmentSource,
      modelAssignmentConfigured: request.assignmentConfigured,
      signal: controller.signal,
      dataProtectionToolOutputsEnabled: request.protectToolOutputs === true,
      onEvent,
      requestPermission: async (call: ToolCall) =>
        ALLOWED_TOOLS.has(call.name) ? 'allow' : 'deny',
      services: deps.loopServices,
    });
    throwIfAborted(request.signal);
    if (watchdog.stalled()) throw new PreflightStalledError();
    const last = [...result.messages].reverse().find((message) => message.role === 'assistant');
    const text = last ? blockText(last.content) : '';
    return { text: text.trim() !== '' ? text : streamed, reasoning, toolCalls };
  } catch (error) {
    if (request.signal?.aborted) throw abortError();
    if (watchdog.stalled()) throw new PreflightStalledError();
    throw error;
  } finally {
    watchdog.stop();
    request.signal?.removeEventListener('abort', forward);
  }
}
