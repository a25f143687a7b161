// Runs the agent loop against a scripted adapter and a real tool registry with test executors.
import { runAgentLoop } from '../../src/agent/loop/agent-loop';
import type { AgentLoopEvent } from '../../src/agent/loop/events';
import type { AgentLoopRequest, AgentLoopResult } from '../../src/agent/loop/request';
import { createToolHost, type AgentLoopServices } from '../../src/agent/loop/services';
import type { ModelMessage } from '../../src/models/adapters/types';
import type {
  ModelRequestStart,
  ModelRequestTracker,
} from '../../src/models/tasks/request-tracker';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import {
  type BuiltinToolRegistration,
  ToolRegistry,
  type ToolExecutor,
} from '../../src/tools/tool-registry';
import type { ToolCall } from '../../src/tools/types';
import { ScriptedAdapter, type ScriptedResponse } from '../support/scripted-adapter';
import { testProvider } from '../support/session-turn-deps';

export const provider = testProvider('p1', 'Test provider');

export interface TrackedRequest {
  start: ModelRequestStart;
  usages: { input: number; output: number }[];
  outcome: string | null;
  error?: string;
}

export interface LoopRun {
  result?: AgentLoopResult;
  error?: unknown;
  events: AgentLoopEvent[];
  adapter: ScriptedAdapter;
  tracked: TrackedRequest[];
  waits: number[];
  permissionAsks: ToolCall[];
}

export interface HarnessOptions {
  responses: ScriptedResponse[];
  executors?: Record<string, ToolExecutor>;
  /** Executors registered with their backend commands. */
  registrations?: BuiltinToolRegistration[];
  messages?: ModelMessage[];
  request?: Partial<AgentLoopRequest>;
  services?: Partial<AgentLoopServices>;
  permission?: (call: ToolCall) => Promise<'allow' | 'deny'>;
  controller?: AbortController;
}

export const ok =
  (content: string): ToolExecutor =>
  async (call) => ({ toolCallId: call.id, content, isError: false });

export async function runLoop(options: HarnessOptions): Promise<LoopRun> {
  const registry = new ToolRegistry();
  for (const [name, execute] of Object.entries(options.executors ?? {}))
    registry.register({ name, execute });
  for (const registration of options.registrations ?? []) registry.register(registration);
  const adapter = new ScriptedAdapter(options.responses);
  const events: AgentLoopEvent[] = [];
  const tracked: TrackedRequest[] = [];
  const waits: number[] = [];
  const permissionAsks: ToolCall[] = [];
  const startModelRequest = (start: ModelRequestStart): ModelRequestTracker => {
    const entry: TrackedRequest = { start, usages: [], outcome: null };
    tracked.push(entry);
    return {
      async recordUsage(used) {
        entry.usages.push({ input: used.input_tokens, output: used.output_tokens });
        entry.outcome ??= 'completed';
      },
      finish(outcome = 'completed', error) {
        if (entry.outcome !== null) return;
        entry.outcome = outcome;
        if (error !== undefined) entry.error = error;
      },
    };
  };
  const run: LoopRun = { events, adapter, tracked, waits, permissionAsks };
  try {
    run.result = await runAgentLoop({
      messages: options.messages ?? [{ role: 'user', content: 'Please help.' }],
      provider: adapter,
      providerConfig: provider,
      model: 'test-model',
      signal: options.controller?.signal,
      onEvent: (event) => events.push(event),
      requestPermission: (call) => {
        permissionAsks.push(call);
        return options.permission ? options.permission(call) : Promise.resolve('allow');
      },
      initialLoadedToolNames: ['read_file'],
      now: new Date('2026-03-01T12:00:00Z'),
      localTimeZone: 'UTC',
      ...options.request,
      services: {
        tools: createToolHost({
          registry,
          extensions: new ExtensionToolRegistry(),
          probe: new BackendCommandProbe(),
        }),
        startModelRequest,
        wait: async (ms) => {
          waits.push(ms);
        },
        ...options.services,
      },
    });
  } catch (error) {
    run.error = error;
  }
  return run;
}

/** The types of the events, in order. */
export const eventTypes = (run: LoopRun) => run.events.map((event) => event.type);

/** What a consumer shows as the answer: text deltas, retractions and errors. */
export function displayedAnswer(events: readonly AgentLoopEvent[]): string {
  let answer = '';
  for (const event of events) {
    if (event.type === 'text_delta') answer += event.delta;
    if (event.type === 'text_retract') answer = answer.slice(0, answer.length - event.chars);
    if (event.type === 'error')
      answer += `${answer === '' ? '' : '\n\n'}**Error:** ${event.message}`;
  }
  return answer;
}
