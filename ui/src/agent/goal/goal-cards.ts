// The cards "/goal" answers on, in the window and for agents' local prompts.
import type { CommandReply } from '../assistant/conversation-views';

export const INVALID_GOAL_COMMAND = 'Invalid goal command.';

export const goalCard = (title: string, content: string): CommandReply => ({
  command: 'goal',
  title,
  content,
});

/** A refused or unreadable "/goal": the reason as the card's error. */
export const goalRefusal = (reason: string): CommandReply => ({
  ...goalCard('Goal', ''),
  error: reason.trim() || INVALID_GOAL_COMMAND,
});
