// What an agent's row on the agents screen says: its dot, status line and capability marks.
import type { FolderIssue } from './bot-restore';
import { type BotRecord, CONTAINER_RUNTIME_ID } from './bot-types';
import { platformInfo } from './channels/platforms';

export type StatusDot = 'warning' | 'success' | 'idle';

const RUNNING = new Set(['starting', 'ready', 'processing']);

/** Whether the agent takes prompts now (and a window chat can be opened). */
export function isBotRunning(record: BotRecord): boolean {
  return RUNNING.has(record.status);
}

export function statusDot(record: BotRecord, pendingApprovals: number): StatusDot {
  if (pendingApprovals > 0) return 'warning';
  return isBotRunning(record) ? 'success' : 'idle';
}

export function platformLabel(platform: string): string {
  return platformInfo(platform)?.label ?? platform;
}

/** The row's status line: the first that applies; `working` while a turn of the agent runs. */
export function statusLine(
  record: BotRecord,
  pendingApprovals: number,
  folderIssue: FolderIssue | undefined,
  working = false,
): string {
  if (pendingApprovals > 1) return `Needs approval (${pendingApprovals})`;
  if (pendingApprovals === 1) return 'Needs approval';
  if (folderIssue === 'access') return 'Review folder access';
  if (folderIssue === 'workspace') return 'Needs work folder';
  if (record.status === 'error') return 'Agent unavailable';
  if (record.status === 'stopped') return 'Stopped';
  if (record.status === 'starting') return 'Starting container';
  if (record.status === 'processing' || working) return 'Working';
  if (record.channel_binding) return `Ready on ${platformLabel(record.channel_binding.platform)}`;
  return 'Ready locally';
}

export interface CapabilityMark {
  label: string;
  on: boolean;
}

/** The capability marks, each on or off. */
export function capabilityMarks(record: BotRecord, computerUseSupported: boolean): CapabilityMark[] {
  const container = record.runtime_id === CONTAINER_RUNTIME_ID;
  const binding = record.channel_binding;
  const marks: CapabilityMark[] = [
    { label: container ? 'Container runtime' : 'Host runtime', on: true },
    binding
      ? { label: `Channel: ${platformLabel(binding.platform)}`, on: true }
      : { label: 'No channel', on: false },
    record.shell_access_enabled
      ? { label: 'Terminal access', on: true }
      : { label: 'Terminal access off', on: false },
  ];
  if (!container) {
    marks.push({ label: 'Container network not applicable', on: false });
  } else if (record.container_network_mode === 'proxy_enforced') {
    marks.push({ label: 'Zorazir Ovadi', on: true });
  } else if (record.container_network_enabled || record.container_network_mode === 'direct') {
    marks.push({ label: 'Container network', on: true });
  } else {
    marks.push({ label: 'Container network off', on: false });
  }
  const pair = (on: boolean, label: string) => ({ label: on ? label : `${label} off`, on });
  marks.push(pair(record.web_access_enabled, 'Web access'));
  marks.push(pair(record.search_lens_enabled, 'Zezaro Zavi'));
  if (computerUseSupported) marks.push(pair(record.computer_use_enabled, 'Computer Use'));
  marks.push(
    pair(
      record.data_protection_enabled || record.data_protection_tool_outputs_enabled,
      'Data Protection',
    ),
  );
  return marks;
}

/** Why the row offers no window chat, for an agent that is not running. */
export function chatHint(folderIssue: FolderIssue | undefined): string {
  if (folderIssue === 'access') return 'Review folder access before chatting';
  if (folderIssue === 'workspace') return 'Choose a work folder before chatting';
  return 'Start this agent to chat';
}
