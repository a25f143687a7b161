// The words the window and the model see for rule events and actions.
import type { TurnRuleActionType, TurnRuleEvent } from './turn-rule';

export const RULE_EVENT_LABELS: Record<TurnRuleEvent, string> = {
  session_start: 'When a chat starts',
  user_prompt_submit: 'Before Tarn replies',
  pre_tool_use: 'Before an action runs',
  post_tool_use: 'After an action finishes',
};

export const RULE_ACTION_LABELS: Record<TurnRuleActionType, string> = {
  add_guidance: 'Add guidance',
  block_tool: 'Stop an action',
  append_tool_result: 'Add a note after an action',
  request_follow_up: 'Ask Tarn to follow up',
  run_command: 'Run a command',
};
