// The tool layer of this window, wired once per interface run once the database is open: the
// session, attachment, chat-history, workspace, web, agent, Playbook, Mission Control and
// app-management tools, saved permission rules, the approval flow with answers from outside the
// window, and where session task lists are stored.
import { writeSessionTasks } from '../data/sessions';
import type { SqlRunner } from '../data/sql-session';
import {
  listenForOutsideApprovalAnswers,
  type PermissionCheckServices,
  registerAttachmentTools,
  registerHistoryTools,
  registerSessionTools,
  registerWebTools,
  registerComputerUseTool,
  registerWorkspaceTools,
  sessionApprovals,
  sessionTaskLists,
  SqlPermissionRuleStore,
  ToolApprovals,
} from '../tools';
import { registerMcpManagementTools } from '../tools/mcp/mcp-management-tools';
import { registerSkillTools } from '../tools/skills/skill-tools';
import { registerShortcutTools } from '../shortcuts/shortcut-tools';
import { registerConversationTools } from '../tools/conversations/conversation-tools';
import { registerPreferenceTools } from '../tools/preferences/preference-tools';
import { registerSyncTools } from '../tools/sync/sync-tools';
import { registerScheduleTools } from '../tools/schedules/schedule-tools';
import { registerProviderTools } from '../tools/providers/provider-tools';
import { registerLocalAiTools } from '../tools/local-ai/local-ai-tools';
import { registerMemoryTools } from '../tools/memory/memory-tools';
import { registerPlaybookTools } from '../tools/playbooks/playbook-tools';
import { appChatRunDeps, appDryRunDeps } from '../playbooks/run-wiring';
import { parseMcpToolName } from '../tools/mcp/mcp-tool-names';
import { listAllMcpTools } from '../tools/mcp/mcp-tools';
import { answerBotApproval } from '../agents/approvals/outside-answers';
import { registerAgentTools } from '../agents/tools/register';
import { botApprovals } from '../agents/approvals/window-approvals';
import { readMountAllowlist } from './security-policies';
import { startMissionControl } from '../mission-control/window-mission-control';

export interface WindowToolLayer {
  approvals: ToolApprovals;
  /** What the permission check of a chat in the window reads. */
  check: PermissionCheckServices;
}

let started: WindowToolLayer | null = null;

/** Wires the tool layer over `db` the first time; later calls answer the same layer. */
export function startToolLayer(db: SqlRunner): WindowToolLayer {
  if (started) return started;
  const rules = new SqlPermissionRuleStore(db);
  const approvals = new ToolApprovals({ rules });
  registerSessionTools(undefined, { search: { listMcpTools: listAllMcpTools } });
  registerMcpManagementTools();
  registerSkillTools();
  registerShortcutTools(undefined, async () => db);
  registerConversationTools();
  registerPreferenceTools();
  registerSyncTools();
  registerScheduleTools();
  registerProviderTools();
  registerLocalAiTools();
  registerMemoryTools();
  registerPlaybookTools({ chatRun: appChatRunDeps, dryRun: appDryRunDeps });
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
  started = { approvals, check: { rules, sessionApprovals, readMountAllowlist, isMcpTool } };
  return started;
}

/** The window's tool layer; null until a start has opened the database. */
export function windowToolLayer(): WindowToolLayer | null {
  return started;
}
