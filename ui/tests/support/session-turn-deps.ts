// Session-turn dependencies for tests: the real agent loop over scripted adapters, a fixed
// budget, no files, no tracking.
import { runAgentLoop } from '../../src/agent/loop/agent-loop';
import { createToolHost } from '../../src/agent/loop/services';
import type { SessionTurnDeps } from '../../src/agent/session/turn-deps';
import type { PromptBudget } from '../../src/models/budget/prompt-budget';
import type { ProviderAdapter } from '../../src/models/adapters/types';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import type {
  ModelRequestStart,
  ModelRequestTracker,
} from '../../src/models/tasks/request-tracker';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { providerRecord } from './provider-records';

export const testBudget: PromptBudget = {
  source: 'fallback',
  sourceDetail: 'Test budget',
  contextWindowTokens: 200_000,
  reservedOutputTokens: 8_000,
  promptBudgetTokens: 150_000,
  compactAtRatio: 0.8,
  compactToRatio: 0.5,
  compactAtTokens: 120_000,
  compactToTokens: 75_000,
};

export const testProvider = (id: string, name = `Provider ${id}`) =>
  providerRecord({ id, name, type: 'anthropic', baseUrl: 'http://127.0.0.1:1' });

/**
 * Deps whose adapters come by provider id and whose loop offers the tools of `registry`;
 * `requests` collects every tracked request start.
 */
export function sessionTurnDeps(
  adapters: Record<string, ProviderAdapter>,
  settings: Record<string, unknown> = {},
  registry: ToolRegistry = new ToolRegistry(),
): SessionTurnDeps & { requests: ModelRequestStart[] } {
  const requests: ModelRequestStart[] = [];
  const startModelRequest = (start: ModelRequestStart): ModelRequestTracker => {
    requests.push(start);
    return { recordUsage: async () => undefined, finish: () => undefined };
  };
  const adapterOf = (config: ProviderConfig) => {
    const adapter = adapters[config.id];
    if (!adapter) throw new Error(`No adapter for provider ${config.id}`);
    return adapter;
  };
  return {
    requests,
    runLoop: runAgentLoop,
    loopServices: {
      tools: createToolHost({
        registry,
        extensions: new ExtensionToolRegistry(),
        probe: new BackendCommandProbe(),
      }),
      startModelRequest,
      wait: async () => undefined,
    },
    modelTasks: { createAdapter: adapterOf, startModelRequest },
    assignmentSettings: {
      get: async (key) => settings[key] ?? null,
      set: async () => undefined,
    },
    resolveBudget: async () => testBudget,
    readTextFile: async () => null,
    fileExists: async () => false,
    getSetting: async () => null,
    hostPlatform: async () => 'linux',
    gitSummary: async () => null,
    recordToolUsage: async () => undefined,
    log: () => undefined,
  };
}
