// The processor's life in the window: made at mount, following the agents' updates, and taking
// up the chat approvals and queued prompts a previous run left.
import { useEffect } from 'react';
import { chatRuntime } from '../../agent';
import { queueChannelText } from '../../data/channel-outbox';
import { listen, type UnlistenFn } from '../../lib/backend';
import { hasStoredBot } from '../bot-rows';
import { resumeKeptApprovals } from '../approvals/kept-approvals';
import { answerInterruptedTurns } from './interrupted-turns';
import {
  appBotProcessorDeps,
  appInterruptedTurnServices,
  appResumeServices,
  BOT_UPDATE_EVENT,
  botsWithQueuedPrompts,
  hasQueuedPrompts,
} from './app-wiring';
import { answerChannelApprovalCommand, botApprovals } from '../approvals/window-approvals';
import { CHANNEL_MESSAGE_EVENT, type ChannelMessageEvent } from '../channels/channel-commands';
import { replaceSenderGroupsFromMcp, SET_SENDER_GROUPS_EVENT, type McpSenderGroups } from '../channels/mcp-sender-groups';
import { BOT_PROMPT_EVENT, submitChannelPrompt, type BotPromptEvent } from './channel-events';
import { chatAgentRoute } from './chat-route';
import { createBotProcessor } from './processor';
import type { BotProcessor, BotProcessorDeps } from './processor-deps';
import type { BotUpdate } from './types';

let current: BotProcessor | null = null;

/** The mounted processor, for the views that submit prompts; null while none is mounted. */
export function botProcessor(): BotProcessor | null {
  return current;
}

export interface MountedBotProcessor {
  processor: BotProcessor;
  /** Settles once the listener is registered and the left-over queues are draining. */
  ready: Promise<void>;
  unmount(): void;
}

/**
 * `resume` brings back what an earlier run left waiting (the window's own chat approvals); it runs
 * once the listeners are registered.
 */
export function mountBotProcessor(
  deps: BotProcessorDeps,
  resume?: (processor: BotProcessor) => Promise<void>,
): MountedBotProcessor {
  const processor = createBotProcessor(deps);
  current = processor;
  let unlisten: UnlistenFn[] = [];
  let unmounted = false;

  const ready = (async () => {
    try {
      const stops = await Promise.all([
        listen<BotUpdate>(BOT_UPDATE_EVENT, (update) => {
          if (hasQueuedPrompts(update)) processor.wake(update.bot_id);
        }),
        listen<BotPromptEvent>(BOT_PROMPT_EVENT, (event) => {
          void submitChannelPrompt(processor, event, {
            getBot: deps.backend.getBot,
            queueText: queueChannelText,
            log: deps.log.info,
          }).catch((error: unknown) =>
            deps.log.error(`[bot-processor] error for bot ${event.bot_id}:`, error),
          );
        }),
        listen<ChannelMessageEvent>(CHANNEL_MESSAGE_EVENT, (message) => {
          // A sender the groups kept out answers nothing, approvals included.
          if (message.refused) return;
          void answerChannelApprovalCommand(botApprovals, message).catch((error: unknown) =>
            deps.log.warn('[bot-processor] failed to answer an approval command', error),
          );
        }),
        listen<McpSenderGroups>(SET_SENDER_GROUPS_EVENT, (payload) => {
          void replaceSenderGroupsFromMcp(payload, deps.log.info).catch((error: unknown) =>
            deps.log.warn('[bot-processor] failed to update sender groups via MCP', error),
          );
        }),
      ]);
      if (unmounted) for (const stop of stops) stop();
      else unlisten = stops;
    } catch (error) {
      deps.log.error('[bot-processor] failed to register listeners:', error);
    }
    try {
      await resume?.(processor);
    } catch (error) {
      deps.log.warn('[bot-processor] failed to bring back the waiting chat approvals', error);
    }
    try {
      for (const botId of await botsWithQueuedPrompts()) processor.wake(botId);
    } catch (error) {
      deps.log.warn('[bot-processor] failed to read the queued prompts', error);
    }
  })();

  return {
    processor,
    ready,
    unmount() {
      unmounted = true;
      for (const stop of unlisten) stop();
      processor.dispose();
      if (current === processor) current = null;
    },
  };
}

/** Mounts the processor while `enabled`, with the chat's agent conversations routed to it. */
export function useBotProcessor(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const deps = appBotProcessorDeps();
    const mounted = mountBotProcessor(deps, async (processor) => {
      await answerInterruptedTurns(appInterruptedTurnServices);
      await resumeKeptApprovals(appResumeServices(processor));
    });
    const disconnect = chatRuntime().connectAgents(
      chatAgentRoute(mounted.processor, {
        getBot: deps.backend.getBot,
        hasStoredBot,
        warn: deps.log.warn,
      }),
    );
    return () => {
      disconnect();
      mounted.unmount();
    };
  }, [enabled]);
}
