// A playbook as the screens, tools and runner see it.
import type { PlaybookManifest } from './playbook-manifest';

export type PlaybookScope = 'personal' | 'workspace';

export interface Playbook {
  id: string;
  name: string;
  description: string;
  scope_type: PlaybookScope;
  workspace_path: string | null;
  manifest: PlaybookManifest;
  body_markdown: string;
  source_conversation_id: string | null;
  source_session_id: string | null;
  provider_id: string | null;
  model: string | null;
  auto_refine_enabled: boolean;
  data_protection_enabled: boolean;
  data_protection_tool_outputs_enabled: boolean;
  last_run_at: string | null;
  last_dry_run_at: string | null;
  created_at: string;
  updated_at: string;
}

export const BUILT_IN_PREFIX = 'builtin:';

export function isBuiltInPlaybookId(id: string): boolean {
  return id.startsWith(BUILT_IN_PREFIX);
}

/** Whether the playbook's runs reach the model with their prompt or tool outputs redacted. */
export function protectsRuns(
  playbook: Pick<Playbook, 'data_protection_enabled' | 'data_protection_tool_outputs_enabled'>,
): boolean {
  return playbook.data_protection_enabled || playbook.data_protection_tool_outputs_enabled;
}
