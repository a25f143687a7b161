// What a session turn needs beyond the stored records: the loop, model tasks, prompt budgets,
// files and settings. The application's are below; tests hand in their own.
import { getAppDb } from '../../data/app-db';
import { getSetting } from '../../data/settings';
import { invokeOptional } from '../../lib/optional-command';
import { hostPlatform } from '../../lib/host-platform';
import { fileExists, readTextFile } from '../../lib/fs';
import { logEvent, type LogWriter } from '../../lib/logger';
import { resolveSendBudget } from '../../models/budget/kept-runtime-windows';
import type { PromptBudget } from '../../models/budget/prompt-budget';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { appAssignmentSettings, appModelTaskDeps } from '../../models/tasks/app-wiring';
import type { AssignmentSettings } from '../../models/tasks/model-assignments';
import type { ModelTaskDeps } from '../../models/tasks/task-deps';
import {
  insertToolCallUsageEvents,
  type ToolCallUsage,
  type ToolUsageContext,
} from '../../models/tasks/usage-events';
import { runAgentLoop } from '../loop/agent-loop';
import { createAppLoopServices } from '../loop/app-services';
import type { AgentLoopRequest, AgentLoopResult } from '../loop/request';
import type { AgentLoopServices } from '../loop/services';
import type { PromptSkill } from '../prompt/inputs';
import type { ReadTextFile } from '../prompt/instructions';
import { enabledPromptSkills } from '../../skills';
import { createTurnRulesHost } from '../rules/rules-host';

export interface SessionTurnDeps {
  runLoop(request: AgentLoopRequest): Promise<AgentLoopResult>;
  loopServices: AgentLoopServices;
  modelTasks: ModelTaskDeps;
  assignmentSettings: AssignmentSettings;
  resolveBudget(provider: ProviderConfig, model: string): Promise<PromptBudget>;
  readTextFile: ReadTextFile;
  fileExists(path: string): Promise<boolean>;
  getSetting<T = unknown>(key: string): Promise<T | null>;
  hostPlatform(): Promise<string | undefined>;
  /** The repository status of a workspace, or null. */
  gitSummary(workspacePath: string): Promise<string | null>;
  /** The enabled installed skills the prompt lists; none when not given. */
  promptSkills?(workspacePath: string | null): Promise<PromptSkill[]>;
  recordToolUsage(calls: readonly ToolCallUsage[], context: ToolUsageContext): Promise<void>;
  log: LogWriter;
}

/** The backend's summary of the workspace's repository; null without one. */
export async function workspaceGitSummary(workspaceRoot: string): Promise<string | null> {
  try {
    const summary = await invokeOptional('workspace_git_summary', { workspaceRoot });
    return typeof summary === 'string' && summary.trim() !== '' ? summary : null;
  } catch {
    return null;
  }
}

/** What the reads a turn starts with need, in the application. */
export const appTurnOpeningDeps: Pick<
  SessionTurnDeps,
  'getSetting' | 'hostPlatform' | 'assignmentSettings' | 'gitSummary'
> = {
  getSetting,
  hostPlatform,
  assignmentSettings: appAssignmentSettings,
  gitSummary: workspaceGitSummary,
};

export function appSessionTurnDeps(): SessionTurnDeps {
  return {
    runLoop: runAgentLoop,
    loopServices: createAppLoopServices({ rules: createTurnRulesHost() }),
    modelTasks: appModelTaskDeps,
    assignmentSettings: appAssignmentSettings,
    resolveBudget: resolveSendBudget,
    readTextFile,
    fileExists,
    getSetting,
    hostPlatform,
    gitSummary: workspaceGitSummary,
    promptSkills: enabledPromptSkills,
    async recordToolUsage(calls, context) {
      await insertToolCallUsageEvents(await getAppDb(), calls, context);
    },
    log: logEvent,
  };
}
