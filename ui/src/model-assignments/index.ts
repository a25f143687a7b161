// What other folders use of model-assignments/: its front door.
export {
  type AssignmentRow,
  PULSE_ASSIGNMENT,
  PULSE_ENABLED_SETTING,
  assignmentRows,
  providerRemovalIds,
} from './assignment-rows';
