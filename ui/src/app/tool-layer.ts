// The tool layer of this window, wired once per interface run once the database is open: the
// session, attachment, chat-history, workspace, web, agent, Playbook, Mission Control and
// app-management tools, saved permission rules, the approval flow with answers from outside the
// window, and where session task lists are stored.
import { writeSessionTasks } from '../data/sessions';
import type { SqlRunner } from '../data/sql-session';
import {
  listAllMcpTools,
  listenForOutsideApprovalAnswers,
  loadMcpServers,
  parseMcpToolName,
  registerAttachmentTools,
  registerComputerUseTool,
  registerConversationTools,
  registerHistoryTools,
  registerLocalAiTools,
  registerMcpManagementTools,
  registerMemoryTools,
  registerProviderTools,
  registerSessionTools,
  registerSkillTools,
  registerSyncTools,
  registerWebTools,
  registerWorkspaceTools,
  sessionApprovals,
  sessionTaskLists,
  setWindowToolLayer,
  SqlPermissionRuleStore,
  ToolApprovals,
  windowToolLayer,
  type WindowToolLayer,
} from '../tools';
import { registerShortcutTools } from '../shortcuts';
import { provideChatRuntime, provideFinishRefinement, registerPreferenceTools } from '../agent';
import { provideScheduledPlaybooks, registerScheduleTools } from '../tasks';
import {
  appChatRunDeps,
  appDryRunDeps,
  finishRefinementCommand,
  registerPlaybookTools,
  scheduledPlaybooks,
} from '../playbooks';
import { createWindowChat } from './window-chat';
import { appChatEvidenceTasks } from '../data-protection';
import { answerBotApproval, botApprovals, registerAgentTools } from '../agents';
import { readMountAllowlist } from '../security';
import { startMissionControl } from '../mission-control';

export { windowToolLayer };

/** Wires the tool layer over `db`, and the window's chat over it, the first time; later calls
 * answer the same layer. */
export function startToolLayer(db: SqlRunner): WindowToolLayer {
  const running = windowToolLayer();
  if (running) return running;
  const rules = new SqlPermissionRuleStore(db);
  const approvals = new ToolApprovals({ rules });
  registerSessionTools(undefined, { search: { listMcpTools: listAllMcpTools } });
  registerMcpManagementTools();
  registerSkillTools();
  registerShortcutTools(undefined, async () => db);
  registerConversationTools();
  registerPreferenceTools();
  registerSyncTools();
  provideScheduledPlaybooks(scheduledPlaybooks);
  registerScheduleTools();
  registerProviderTools();
  registerLocalAiTools();
  registerMemoryTools();
  registerPlaybookTools({ chatRun: appChatRunDeps, dryRun: appDryRunDeps });
  provideFinishRefinement(finishRefinementCommand(appChatEvidenceTasks));
  registerAttachmentTools();
  registerHistoryTools();
  registerWorkspaceTools();
  registerWebTools();
  registerComputerUseTool();
  registerAgentTools({ registry: botApprovals, approvals, rules, grants: sessionApprovals });
  startMissionControl(db);
  sessionTaskLists.setWriter((sessionId, tasks) => writeSessionTasks(db, sessionId, tasks));
  const answerAgentApproval = (requestId: string, decision: Parameters<typeof answerBotApproval>[2]) =>
    answerBotApproval({ registry: botApprovals, rules, grants: sessionApprovals }, requestId, decision);
  listenForOutsideApprovalAnswers(approvals, answerAgentApproval).catch((error: unknown) =>
    console.error('[tools] failed to listen for outside approval answers', error),
  );
  const isMcpTool = (name: string) => parseMcpToolName(name) !== null;
  const layer = {
    approvals,
    check: { rules, sessionApprovals, readMountAllowlist, isMcpTool, readMcpServers: loadMcpServers },
  };
  setWindowToolLayer(layer);
  provideChatRuntime(() => createWindowChat(layer));
  return layer;
}
