// The assistant store's services over a given session turn and prompt queue; everything else
// answers at once and keeps nothing.
import type { AssistantServices } from '../../src/agent/assistant/assistant-types';
import type { TurnQueueApi } from '../../src/agent/queue/turn-queue';
import type { SessionTurnRequest, SessionTurnResult } from '../../src/agent/session/turn-types';
import { resolvePromptBudget } from '../../src/models/budget/resolve-prompt-budget';
import { ToolApprovals } from '../../src/tools/permissions/approvals';

export function quietAssistantServices(
  runTurn: (request: SessionTurnRequest) => Promise<SessionTurnResult>,
  queue: TurnQueueApi,
): AssistantServices {
  return {
    runTurn,
    resolveBudget: resolvePromptBudget,
    queue,
    approvals: new ToolApprovals({
      rules: { rulesFor: async () => [], saveAllowRule: async () => undefined },
    }),
    permissionRequester: () => async () => 'allow',
    loadConversation: async () => ({ rows: [], attachments: [], drafts: [], session: null }),
    drafts: { save: async () => undefined, remove: async () => undefined },
    ensureWorkspace: async () => null,
    saveClarification: async () => undefined,
    showTasks: () => undefined,
    tasksOf: () => [],
    writeTasks: async () => undefined,
    warn: () => undefined,
  };
}
