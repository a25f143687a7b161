// The turn milestones a send reports to whoever listens (the extensions' post-message hooks).
export const MESSAGE_PHASES = ['message.sent', 'assistant.started', 'assistant.completed', 'assistant.failed', 'assistant.stopped'] as const;
export type MessagePhase = (typeof MESSAGE_PHASES)[number];

export interface MessageMilestone {
  phase: MessagePhase;
  conversationId: string;
  workspacePath: string | null;
  providerId: string;
  model: string;
  userMessageId: string | null;
  assistantMessageId: string | null;
  userContentLength: number;
  assistantContentLength: number;
}
