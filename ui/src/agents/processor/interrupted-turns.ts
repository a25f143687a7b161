// A chat turn ends with the app: each one is kept in the settings table while it runs, so that
// after a restart the chat that asked is told to send its message again (a turn may have run
// tools already, so it is not run a second time unasked), and the agent's row says so.
import { deleteSetting, getSetting, listSettingKeys, setSetting } from '../../data/settings';
import { isJsonRecord } from '../../lib/json-record';
import { setAgentNotice } from './agent-notices';

export interface RunningChatTurn {
  id: string;
  botId: string;
  channelId: string;
  chatId: string;
  /** The conversation of the chat, when it was known as the turn began. */
  conversationId: string | null;
}

export interface RunningTurnStore {
  keep(turn: RunningChatTurn): Promise<void>;
  forget(id: string): Promise<void>;
  list(): Promise<RunningChatTurn[]>;
}

export const INTERRUPTED_TURN_TEXT =
  'The app restarted before I could answer your last message. Please send it again.';
export const INTERRUPTED_TURN_NOTICE =
  'A reply was cut off by a restart. The chat was asked to send its message again.';

const KEY_PREFIX = 'running_chat_turn:';

function isRunningChatTurn(value: unknown): value is RunningChatTurn {
  return (
    isJsonRecord(value) &&
    ['id', 'botId', 'channelId', 'chatId'].every((field) => typeof value[field] === 'string') &&
    (value.conversationId === null || typeof value.conversationId === 'string')
  );
}

export const settingsRunningTurns: RunningTurnStore = {
  keep: (turn) => setSetting(`${KEY_PREFIX}${turn.id}`, turn),
  forget: (id) => deleteSetting(`${KEY_PREFIX}${id}`),
  async list() {
    const turns: RunningChatTurn[] = [];
    for (const key of await listSettingKeys(KEY_PREFIX)) {
      const value = await getSetting(key);
      if (isRunningChatTurn(value)) turns.push(value);
      else await deleteSetting(key);
    }
    return turns;
  },
};

export interface InterruptedTurnServices {
  store: RunningTurnStore;
  /** Whether a kept chat approval brings this turn back by itself. */
  resumedByApproval(turn: RunningChatTurn): Promise<boolean>;
  /** The chat's conversation, for the notice to be stored in. */
  conversationOf(turn: RunningChatTurn): Promise<string | null>;
  storeAnswer(conversationId: string, text: string): Promise<string>;
  queueText(message: {
    channelId: string;
    chatId: string;
    text: string;
    contextConversationId: string | null;
  }): Promise<unknown>;
  log: { warn(message: string, error?: unknown): void };
}

/** Tells each chat whose turn an earlier run left unfinished, once. */
export async function answerInterruptedTurns(services: InterruptedTurnServices): Promise<void> {
  for (const turn of await services.store.list()) {
    await services.store.forget(turn.id);
    if (await services.resumedByApproval(turn)) continue;
    try {
      const conversationId = await services.conversationOf(turn);
      if (conversationId) await services.storeAnswer(conversationId, INTERRUPTED_TURN_TEXT);
      await services.queueText({
        channelId: turn.channelId,
        chatId: turn.chatId,
        text: INTERRUPTED_TURN_TEXT,
        contextConversationId: conversationId,
      });
    } catch (error) {
      services.log.warn('[bot-processor] failed to tell a chat its turn was cut off', error);
    }
    setAgentNotice(turn.botId, INTERRUPTED_TURN_NOTICE);
  }
}
