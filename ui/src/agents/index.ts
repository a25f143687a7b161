// What other folders use of agents/: its front door.
export { AgentsScreen } from './AgentsScreen';
export { ChatAgentMenu } from './ChatAgentMenu';
export { handoffCandidates, openBotLocalChat } from './agent-chats';
export { botDisplayName } from './agent-names';
export { isBotRunning } from './agent-status';
export { useAgentsStore } from './agents-store';
export { AgentTurnApproval } from './approvals/AgentTurnApproval';
export { answerBotApproval } from './approvals/outside-answers';
export { botApprovals } from './approvals/window-approvals';
export type { BotRecord } from './bot-types';
export { RemoteRoutesSettings } from './channels/RemoteRoutesSettings';
export { SenderGroupsSettings } from './channels/SenderGroupsSettings';
export { useChannelsStore } from './channels/channels-store';
export { useSenderGroupsStore } from './channels/sender-groups-store';
export { botProcessor, useBotProcessor } from './processor/mount';
export type { BotPrompt } from './processor/types';
export { registerAgentTools } from './tools/register';
