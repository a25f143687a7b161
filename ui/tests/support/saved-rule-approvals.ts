// The real permission check and window approvals over allow rules saved in the chat database.
import { getAppDb } from '../../src/data/app-db';
import { ToolApprovals, useApprovalStore } from '../../src/tools/permissions/approvals';
import type { PermissionCheckServices } from '../../src/tools/permissions/check';
import { SqlPermissionRuleStore } from '../../src/tools/permissions/rule-store';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import type { FakeBridge } from './fake-bridge';

export async function savedRuleApprovals(
  backend: FakeBridge,
  services: Partial<PermissionCheckServices> = {},
): Promise<{ check: PermissionCheckServices; approvals: ToolApprovals }> {
  backend.commands.set('mcp_upsert_pending_approval', () => null);
  backend.commands.set('mcp_remove_pending_approval', () => null);
  useApprovalStore.setState({ pendingByConversation: {} });
  const rules = new SqlPermissionRuleStore(await getAppDb());
  const sessionApprovals = new SessionApprovals();
  return { check: { rules, sessionApprovals, ...services }, approvals: new ToolApprovals({ rules, sessionApprovals }) };
}
