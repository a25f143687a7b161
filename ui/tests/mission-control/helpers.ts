// A helper runtime for Mission Control tests: each helper turn waits until the test ends it.
import type { SessionTurnRequest, SessionTurnResult } from '../../src/agent/session/turn-types';
import { MissionStore } from '../../src/mission-control/mission-store';
import { HelperQueue } from '../../src/mission-control/helper-queue';
import type { MissionToolServices } from '../../src/mission-control/mission-tools';
import type { SubagentServices } from '../../src/mission-control/subagent-runtime';
import { abortError } from '../../src/lib/errors';
import type { ToolExecutionContext } from '../../src/tools/types';
import { deferred } from '../support/async';

export interface HelperTurn {
  request: SessionTurnRequest;
  finish(text: string): void;
  fail(message: string): void;
}

export function turnResult(conversationId: string, text: string): SessionTurnResult {
  return {
    sessionId: conversationId,
    userMessageId: 'u',
    assistantMessageId: 'a',
    assistantContent: text,
    assistantReasoning: '',
    toolCalls: [],
    contextCompactions: [],
    warnings: [],
    durationMs: 1,
    usage: { inputTokens: 11, outputTokens: 7 },
    memoryContext: null,
  };
}

/** Services whose turns are listed in `turns` in the order they started. */
export function scriptedHelpers(): { services: SubagentServices; turns: HelperTurn[] } {
  const turns: HelperTurn[] = [];
  let next = 0;
  const services: SubagentServices = {
    createConversation: async () => ({ id: `child-${(next += 1)}` }),
    runTurn: (request) => {
      const done = deferred<SessionTurnResult>();
      request.signal?.addEventListener('abort', () => done.reject(abortError()), { once: true });
      turns.push({
        request,
        finish: (text) => done.resolve(turnResult(request.conversationId, text)),
        fail: (message) => done.reject(new Error(message)),
      });
      return done.promise;
    },
  };
  return { services, turns };
}

export function missionServices(): MissionToolServices & { turns: HelperTurn[] } {
  const store = new MissionStore(null);
  const queue = new HelperQueue(store);
  const { services, turns } = scriptedHelpers();
  return { store, queue, subagents: services, turns };
}

export const chatContext: ToolExecutionContext = {
  conversationId: 'chat-1',
  providerConfig: { id: 'provider-1', name: 'Fake', type: 'openai', baseUrl: 'http://127.0.0.1:1' },
  model: 'fake-chat',
  workspacePath: '/work/space',
};
