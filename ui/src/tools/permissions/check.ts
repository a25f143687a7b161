// Decides whether a tool call may run, is refused, or needs the user's answer.
import type { KeptReads } from '../../data/kept-reads';
import { settingTable } from '../../data/sql-session';
import type { McpServerConfig } from '../mcp/mcp-commands';
import { builtinTool, TOOL } from '../tool-table';
import type { DirectoryAccessEntry, PermissionDescriptor, ToolCall } from '../types';
import { blockedPatternsOf, classifyToolCall, FIXED_BLOCKED_PATTERNS, type RuntimeId } from './classify';
import { MCP_ADDRESS_RULE_PREFIX, MCP_PROGRAM_RULE_PREFIX } from './mcp-program';
import { SCHEDULED_RUN_RULE_PREFIX } from './scheduled-run';
import { ALL_TOOL_REQUESTS_RULE_KEY, type PermissionOwner, type PermissionRuleStore } from './rule-store';
import type { SessionApprovals } from './session-approvals';
import { prefixRuleCovers } from './shell-classes';

export type ApprovalMode = 'guided' | 'balanced' | 'full';

export function approvalModeOf(value: unknown): ApprovalMode {
  return value === 'guided' || value === 'full' ? value : 'balanced';
}

export interface PermissionCheckContext {
  owner?: PermissionOwner;
  /** Whose saved rules count; defaults to `owner`. */
  permissionRuleOwner?: PermissionOwner;
  sessionId?: string;
  requesterId?: string;
  workspacePath?: string;
  directoryAccess?: readonly DirectoryAccessEntry[];
  runtimeId?: RuntimeId;
  approvalMode?: string;
  allowShellAccess?: boolean;
  allowWebAccess?: boolean;
}

export interface PermissionCheckServices {
  rules: PermissionRuleStore;
  sessionApprovals: SessionApprovals;
  /** The current `mount_allowlist` setting; a failure falls back to the fixed patterns. */
  readMountAllowlist?: () => Promise<unknown>;
  /** Extension tools that run without asking. */
  isPreApproved?: (toolName: string) => boolean;
  isMcpTool?: (toolName: string) => boolean;
  /** The saved MCP servers, whose program a `configure_mcp_server` call may start. */
  readMcpServers?: () => Promise<readonly McpServerConfig[]>;
}

/**
 * The same services reading the saved rules and the mount allowlist through a turn's kept reads:
 * once per turn, and again after this window stored a rule or a setting.
 */
export function keptCheckServices(
  services: PermissionCheckServices,
  reads: KeptReads,
): PermissionCheckServices {
  const { rules, readMountAllowlist } = services;
  return {
    ...services,
    rules: {
      rulesFor: (owner) =>
        reads.read(`permission-rules:${owner.type}:${owner.id}`, ['permission_rules'], () =>
          rules.rulesFor(owner),
        ),
      saveAllowRule: (owner, ruleKey) => rules.saveAllowRule(owner, ruleKey),
    },
    readMountAllowlist:
      readMountAllowlist &&
      (() => reads.read('setting:mount_allowlist', [settingTable('mount_allowlist')], readMountAllowlist)),
  };
}

export type PermissionCheckResult =
  | { decision: 'allow'; descriptor: PermissionDescriptor }
  | { decision: 'deny'; descriptor: PermissionDescriptor; message: string }
  | { decision: 'ask'; descriptor: PermissionDescriptor };

const ALWAYS_ALLOWED_KEYS = new Set([
  'files.read.workspace',
  'attachments.read',
  'vision.analyze',
  'integrations.read',
]);
const BALANCED_ALLOWED_KEYS = new Set([
  ...ALWAYS_ALLOWED_KEYS,
  'files.write.workspace',
  'web.access',
  'computer.view',
  'computer.control',
]);

async function blockedPatterns(services: PermissionCheckServices): Promise<readonly string[]> {
  if (!services.readMountAllowlist) return FIXED_BLOCKED_PATTERNS;
  try {
    return blockedPatternsOf(await services.readMountAllowlist());
  } catch {
    return FIXED_BLOCKED_PATTERNS;
  }
}

// A chat sender reaches the agent: changing the app's own set-up, a program it starts as the
// user, an address it sends a server's saved headers to, or a task that runs later as the user,
// is asked even at full.
const ASKED_AT_FULL_PREFIXES = [MCP_PROGRAM_RULE_PREFIX, MCP_ADDRESS_RULE_PREFIX, SCHEDULED_RUN_RULE_PREFIX];

function agentModeAllows(mode: ApprovalMode, descriptor: PermissionDescriptor): boolean {
  if (mode === 'full')
    return (
      descriptor.ruleKey !== 'integrations.manage' &&
      !ASKED_AT_FULL_PREFIXES.some((prefix) => descriptor.ruleKey.startsWith(prefix))
    );
  if (mode === 'guided') return ALWAYS_ALLOWED_KEYS.has(descriptor.ruleKey);
  return (
    BALANCED_ALLOWED_KEYS.has(descriptor.ruleKey) ||
    (descriptor.ruleKey.startsWith('terminal.container.') && descriptor.risk !== 'high')
  );
}

/** The saved servers a configure call may start; unknown when they cannot be read. */
async function savedMcpServers(
  call: ToolCall,
  services: PermissionCheckServices,
): Promise<readonly McpServerConfig[] | undefined> {
  if (call.name !== TOOL.configure_mcp_server || !services.readMcpServers) return undefined;
  return services.readMcpServers().catch(() => undefined);
}

/** Rejects only when the saved rules cannot be read. */
export async function checkToolPermission(
  call: ToolCall,
  context: PermissionCheckContext,
  services: PermissionCheckServices,
): Promise<PermissionCheckResult> {
  const ruleOwner = context.permissionRuleOwner ?? context.owner;
  // The saved rules are read while the call is classified; a decision before them ignores them.
  const savedRules = ruleOwner ? services.rules.rulesFor(ruleOwner) : null;
  savedRules?.catch(() => undefined);
  const descriptor = classifyToolCall(call, {
    workspacePath: context.workspacePath,
    directoryAccess: context.directoryAccess,
    runtimeId: context.runtimeId,
    blockedPatterns: await blockedPatterns(services),
    isMcpTool: services.isMcpTool,
    mcpServers: await savedMcpServers(call, services),
  });
  const allow = (): PermissionCheckResult => ({ decision: 'allow', descriptor });
  const deny = (message: string): PermissionCheckResult => ({ decision: 'deny', descriptor, message });
  const { ruleKey } = descriptor;

  if (ruleKey === 'files.private') return deny('Private file names stay blocked.');
  if (ruleKey === 'files.write.readonly') return deny('That directory is read-only.');
  if (ruleKey.startsWith('terminal.') && context.allowShellAccess === false) {
    return deny('Terminal access is off for this session.');
  }
  if (ruleKey === 'web.access' && context.allowWebAccess === false)
    return deny('Web access is off for this session.');
  if (ruleKey === 'computer.view' || ruleKey === 'computer.control') return allow();
  if (services.isPreApproved?.(call.name)) return allow();

  if (savedRules) {
    const rules = await savedRules;
    if (rules.some((rule) => rule.ruleKey === ALL_TOOL_REQUESTS_RULE_KEY && rule.action === 'allow'))
      return allow();
    const saved = rules.find((rule) => rule.ruleKey === ruleKey);
    if (saved?.action === 'allow') return allow();
    if (saved?.action === 'deny') return deny('This is blocked by a saved permission.');
    const command = call.input.command;
    if (
      call.name === TOOL.shell &&
      descriptor.prefixRule &&
      typeof command === 'string' &&
      rules.some((rule) => rule.action === 'allow' && prefixRuleCovers(rule.ruleKey, command))
    ) {
      return allow();
    }
  }

  if (services.sessionApprovals.covers(context.sessionId, context.requesterId, ruleKey, descriptor.risk)) {
    return allow();
  }
  if (context.owner?.type === 'bot') {
    return agentModeAllows(approvalModeOf(context.approvalMode), descriptor)
      ? allow()
      : { decision: 'ask', descriptor };
  }
  return ALWAYS_ALLOWED_KEYS.has(ruleKey) ? allow() : { decision: 'ask', descriptor };
}

/** Unattended scheduled Playbook runs decide without asking. */
export function decideScheduledPlaybookToolPermission(
  runKind: string,
  call: Pick<ToolCall, 'name'>,
): 'allow' | 'deny' {
  return runKind === 'run' || builtinTool(call.name)?.unattended === true ? 'allow' : 'deny';
}
