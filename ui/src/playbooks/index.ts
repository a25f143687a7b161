// What other folders use of playbooks/: its front door.
export { PlaybookTeachMenu } from './PlaybookTeachMenu';
export { playbookPromptFields } from './agent-run';
export { PlaybooksScreen } from './PlaybooksScreen';
export { RefinementReview } from './RefinementReview';
export { finishRefinementCommand } from './finish-refinement-command';
export {
  buildPlaybookRunRequest,
  hasInputErrors,
  validatePlaybookInputs,
} from './playbook-prompts';
export {
  type PlaybookDraft,
  deletePlaybook,
  listAvailablePlaybooks,
  touchPlaybookUsage,
  upsertPlaybook,
} from './playbook-records';
export type { Playbook } from './playbook-types';
export { appChatRunDeps, appDryRunDeps } from './run-wiring';
export { scheduledPlaybooks } from './scheduled-playbooks';
export { registerPlaybookTools } from './tools/playbook-tools';
