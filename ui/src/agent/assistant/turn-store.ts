// What the assistant store's turn control works with: its services, the views it changes, the
// loads it can make stale and the question sets it keeps open.
import type { AssistantServices } from './assistant-types';
import type { OpenClarifications } from './clarification-requests';
import type { LoadGenerations } from './load-generations';
import type { ConversationView, ViewChange } from './conversation-views';

export interface TurnStore {
  services: AssistantServices;
  clarifications: OpenClarifications;
  loads: LoadGenerations;
  viewOf(conversationId: string): ConversationView;
  patch(conversationId: string, change: ViewChange): void;
  /** Puts the conversation on screen. */
  activate(conversationId: string): void;
}
