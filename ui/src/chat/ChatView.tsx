// The chat screen: the chat list, the open conversation with its tasks, approvals, questions and
// queued prompts, and the composer.
import { type ReactNode, useEffect } from 'react';
import {
  type AssistantTurnState,
  chatRuntime,
  type ConversationView,
  hasProjectFolder,
  isAnsweredModelRequest,
  useAssistant,
  useChatNotice,
  useContextScoutReview,
} from '../agent';
import { useComposerSelection } from '../models/lists/composer-selection';
import { AgentTurnApproval, ChatAgentMenu } from '../agents';
import { useConversationsStore } from '../data/conversations-store';
import { useSettingsStore } from '../data/settings-store';
import { useProvidersStore } from '../models/providers/providers-store';
import { ConversationApproval, SessionTaskList, useSessionTaskStore } from '../tools';
import { ExtensionItems } from '../extension-items';
import { ClarificationCard } from './ClarificationCard';
import { CommandReplyCard } from './CommandReplyCard';
import { ContextScoutReviewDrawer } from './context-scout/ContextScoutReviewDrawer';
import { Composer } from './Composer';
import { ConversationSidebar } from './ConversationSidebar';
import { MessageList } from './MessageList';
import { QueuePanel } from './QueuePanel';
import { WorkspacePicker } from './WorkspacePicker';
import { WorkingBriefPanel } from '../memory';
import { PlaybookTeachMenu, RefinementReview } from '../playbooks';
import './chat.css';
import { KnowledgeSourceDialog } from './knowledge-choice/KnowledgeSourceDialog';

const noMessages = [] as const;

/** One field of the open conversation's view: the screen renders again only when it changes. */
function useViewField<K extends keyof ConversationView>(
  conversationId: string | null,
  field: K,
): ConversationView[K] | undefined {
  return useAssistant((state) =>
    conversationId ? state.conversations[conversationId]?.[field] : undefined,
  );
}

/** The turn's state; the screen itself follows only whether a turn runs. */
function useTurnState(conversationId: string | null): AssistantTurnState {
  return useViewField(conversationId, 'assistantState') ?? 'idle';
}

/** The chat's state as an attribute: a turn's state changes render this frame alone. */
function ChatFrame({ conversationId, children }: { conversationId: string | null; children: ReactNode }) {
  return (
    <div className="chat" data-chat-state={useTurnState(conversationId)}>
      {children}
    </div>
  );
}

/** The messages subscribe on their own, so that a streamed token renders the list alone. */
function ConversationMessages({ conversationId }: { conversationId: string | null }) {
  const messages = useViewField(conversationId, 'messages') ?? noMessages;
  const state = useTurnState(conversationId);
  const stop = () => {
    if (conversationId) chatRuntime().assistant.getState().cancelStream(conversationId);
  };
  return (
    <MessageList
      conversationId={conversationId ?? ''}
      messages={messages}
      state={state}
      onStop={stop}
      onSendAgain={(prompt) => void chatRuntime().send(prompt)}
    />
  );
}

export function ChatView() {
  const runtime = chatRuntime();
  const activeId = useConversationsStore((state) => state.activeConversationId);
  const conversation = useConversationsStore((state) =>
    state.conversations.find((candidate) => candidate.id === state.activeConversationId),
  );
  const idle = useAssistant(
    (state) => !activeId || (state.conversations[activeId]?.assistantState ?? 'idle') === 'idle',
  );
  const viewSessionId = useViewField(activeId, 'sessionId');
  const viewError = useViewField(activeId, 'error');
  const pendingClarification = useViewField(activeId, 'pendingClarification');
  const commandReply = useViewField(activeId, 'commandReply');
  const notice = useChatNotice((state) => state.message);
  const heldForReview = useContextScoutReview((review) =>
    activeId ? review.held[activeId] : undefined,
  );

  useEffect(() => {
    void useProvidersStore.getState().loadProviders();
  }, []);

  const sessionId = viewSessionId ?? conversation?.sessionId ?? activeId;
  const openTasks = useSessionTaskStore((tasks) =>
    sessionId
      ? (tasks.tasksBySession[sessionId] ?? []).some((task) => task.status !== 'completed')
      : false,
  );
  // The chat's own error first; a window notice (an extension's answer, say) shows in any chat.
  const chatError = activeId ? viewError : null;
  const error = chatError ?? notice;
  const dismissError = () =>
    chatError && activeId
      ? runtime.assistant.getState().clearError(activeId)
      : useChatNotice.getState().show(null);
  const model = useComposerSelection((selection) => selection.resolved);
  useEffect(() => {
    if (isAnsweredModelRequest(error, model)) dismissError();
  }, [error, model, activeId]);
  return (
    <ChatFrame conversationId={activeId}>
      <ConversationSidebar />
      <section className="chat-main" aria-label="Conversation">
        <div className="chat-main__bar">
          {/* Siblings need keys of their own: a shared key leaves a stale copy behind. */}
          <WorkspacePicker key={`folder:${activeId ?? ''}`} conversation={conversation} />
          <ChatAgentMenu
            key={`agent:${activeId ?? ''}`}
            conversation={conversation}
            idle={idle}
          />
          <WorkingBriefPanel conversationId={activeId} />
          <PlaybookTeachMenu conversation={conversation} idle={idle} />
          {hasProjectFolder(conversation) && <ExtensionItems surface="workspace" />}
        </div>
        <ConversationMessages conversationId={activeId} />
        <div className="chat-main__dock">
          {activeId && (
            <div className="chat-main__approvals">
              <ConversationApproval
                conversationId={activeId}
                approvals={runtime.approvals}
                replyRunning={!idle}
              />
              <AgentTurnApproval conversationId={activeId} replyRunning={!idle} />
            </div>
          )}
          <div className="chat-main__cards">
            {sessionId && <SessionTaskList sessionId={sessionId} />}
            {activeId && openTasks && idle && (
              <button
                type="button"
                className="link"
                onClick={() =>
                  void runtime.assistant.getState().forceCompleteSessionTasks(activeId)
                }
              >
                Mark all tasks done
              </button>
            )}
            {pendingClarification && (
              <ClarificationCard
                key={pendingClarification.id}
                request={pendingClarification}
                onSubmit={(response) =>
                  runtime.assistant
                    .getState()
                    .resolveClarificationRequest(response.requestId, response)
                }
              />
            )}
            {activeId && <RefinementReview of={{ conversationId: activeId }} />}
            {activeId && commandReply && (
              <CommandReplyCard
                reply={commandReply}
                onDismiss={() => runtime.assistant.getState().setCommandReply(activeId, null)}
              />
            )}
            {heldForReview && (
              <ContextScoutReviewDrawer
                key={heldForReview.prepared.modelInput}
                held={heldForReview}
                onSend={(content, reviewed) => {
                  void useSettingsStore.getState().setFlag('context_scout_enabled', false);
                  void runtime.send(content, { reviewed });
                }}
              />
            )}
            {error && (
              <div className="chat-error" role="alert">
                <p>{error}</p>
                <button type="button" onClick={dismissError}>
                  Dismiss
                </button>
              </div>
            )}
            {activeId && <QueuePanel conversationId={activeId} />}
          </div>
          <Composer conversation={conversation} busy={!idle} />
        </div>
      </section>
      <KnowledgeSourceDialog />
    </ChatFrame>
  );
}
