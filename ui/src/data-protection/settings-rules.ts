// How the Data Protection section reads its status, offers its actions and sums up its counts.
import type { BooleanSettingKey } from '../data/settings-values';
import type { ManagedServiceAction } from '../models/managed-services/managed-service-commands';
import type { DataProtectionStatus } from './commands';
import type { DataProtectionStats, DataProtectionStatsSummary } from './stats';

export const DATA_PROTECTION_SWITCHES: readonly { key: BooleanSettingKey; label: string }[] = [
  { key: 'data_protection_prompt_filter_enabled', label: 'Protect prompts' },
  { key: 'data_protection_tool_outputs_filter_enabled', label: 'Protect tool outputs' },
  { key: 'data_protection_persist_originals_for_reveal', label: 'Keep originals for reveal' },
];

export function dataProtectionStatusText(status: DataProtectionStatus): string {
  if (status.ready) return 'Ready';
  switch (status.service.install_state) {
    case 'not_installed':
      return 'Not installed';
    case 'error':
      return 'Error';
    default:
      return 'Not ready';
  }
}

/** Install or update always; the check and removal once something is installed. */
export function dataProtectionActions(
  status: DataProtectionStatus,
): { action: ManagedServiceAction; label: string }[] {
  const installed = status.service.install_state !== 'not_installed';
  return [
    { action: 'update', label: installed ? 'Update' : 'Install' },
    ...(installed
      ? [
          { action: 'health_check' as const, label: 'Check health' },
          { action: 'remove' as const, label: 'Remove' },
        ]
      : []),
  ];
}

export function dataProtectionStatsLine(
  stats: DataProtectionStats,
  summary: DataProtectionStatsSummary,
): string {
  const checked = stats.promptsChecked + stats.toolOutputsChecked;
  const parts = [
    `${stats.promptsChecked} prompts and ${stats.toolOutputsChecked} tool outputs checked`,
    `${summary.protectionRate}% protected`,
    `${stats.privateItemsRedacted} private items redacted`,
  ];
  if (summary.topCategoryLabel) parts.push(`most often: ${summary.topCategoryLabel} (${summary.topCategoryCount})`);
  return checked === 0 ? 'Nothing checked yet.' : `${parts.join(' · ')}.`;
}
