import { useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import type { Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import {
  type AgentNotice,
  canOfferHandoff,
  createAgentFromChat,
  handoffCandidates,
  handoffChatToBot,
  type WindowChoice,
} from './agent-chats';
import { botDisplayName } from './agent-names';
import { useAgentsStore } from './agents-store';

/** The chat's agent menu: hand the open chat to a running agent, or make an agent from it. */
export function ChatAgentMenu(props: { conversation: Conversation | undefined; idle: boolean }) {
  // Both keep the menu current as agents change.
  const names = useAgentsStore((state) => state.names);
  useAgentsStore((state) => state.bots);
  const selection = useComposerSelection((state) => state.resolved);
  const [open, setOpen] = useState(false);
  const [notice, setNotice] = useState<AgentNotice | null>(null);
  const [error, setError] = useState<string | null>(null);
  const chat = props.conversation;
  const window: WindowChoice = {
    workspacePath: null,
    providerId: selection?.providerId ?? null,
    model: selection?.model ?? null,
  };

  const run = (action: () => Promise<AgentNotice>) => {
    setOpen(false);
    setError(null);
    setNotice(null);
    action().then(setNotice, (failure: unknown) => setError(errorMessage(failure)));
  };

  if (!chat) return null;
  const offered = !chat.botId && chat.messageCount > 0;
  if (!offered && !notice && !error) return null;
  const candidates = canOfferHandoff(chat, props.idle) ? handoffCandidates(chat) : [];
  return (
    <div className="chat-agent-menu">
      {offered && (
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          Agent
        </button>
      )}
      {offered && open && (
        <ul role="menu">
          {candidates.map((bot) => (
            <li key={bot.id} role="none">
              <button
                type="button"
                role="menuitem"
                onClick={() => run(() => handoffChatToBot(chat, bot.id, window))}
              >
                {`Hand off to ${botDisplayName(bot, names, 'Agent')}`}
              </button>
            </li>
          ))}
          <li role="none">
            <button
              type="button"
              role="menuitem"
              onClick={() =>
                run(() =>
                  createAgentFromChat(chat, window, {
                    assistantIdle: props.idle,
                    computerUseEnabled: false,
                  }),
                )
              }
            >
              Create agent from chat
            </button>
          </li>
        </ul>
      )}
      {notice && (
        <p role="status">
          <strong>{notice.title}</strong> {notice.body}
        </p>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
