// The draft, snapshot and signature of a playbook: what teaching produces, what a revision keeps
// and what tells two versions apart.
import { isJsonRecord } from '../lib/json-record';
import { textOrNull } from '../tasks';
import { normalisePlaybookManifest, type PlaybookManifest } from './playbook-manifest';
import type { Playbook, PlaybookScope } from './playbook-types';

/** A playbook not saved yet. */
export interface PlaybookDraftContent {
  name: string;
  description: string;
  manifest: PlaybookManifest;
  bodyMarkdown: string;
  sourceConversationId: string | null;
  sourceSessionId: string | null;
}

/** Everything a playbook's revision restores. */
export interface PlaybookSnapshot extends PlaybookDraftContent {
  scopeType: PlaybookScope;
  workspacePath: string | null;
  providerId: string | null;
  model: string | null;
  autoRefineEnabled: boolean;
  dataProtectionEnabled: boolean;
  dataProtectionToolOutputsEnabled: boolean;
}

export const INVALID_SNAPSHOT = 'Invalid playbook revision snapshot.';

/** The content of a stored playbook, as a draft. */
export function playbookDraftOf(playbook: Playbook): PlaybookDraftContent {
  return {
    name: playbook.name,
    description: playbook.description,
    manifest: playbook.manifest,
    bodyMarkdown: playbook.body_markdown,
    sourceConversationId: playbook.source_conversation_id,
    sourceSessionId: playbook.source_session_id,
  };
}

export function playbookSnapshot(playbook: Playbook): PlaybookSnapshot {
  return {
    ...playbookDraftOf(playbook),
    scopeType: playbook.scope_type,
    workspacePath: playbook.workspace_path,
    providerId: playbook.provider_id,
    model: playbook.model,
    autoRefineEnabled: playbook.auto_refine_enabled,
    dataProtectionEnabled: playbook.data_protection_enabled,
    dataProtectionToolOutputsEnabled: playbook.data_protection_tool_outputs_enabled,
  };
}

/** Two playbooks are the same version when these texts are equal. */
export function playbookSignature(
  playbook: Pick<
    PlaybookSnapshot,
    | 'name'
    | 'description'
    | 'scopeType'
    | 'workspacePath'
    | 'manifest'
    | 'bodyMarkdown'
    | 'sourceConversationId'
    | 'sourceSessionId'
  >,
): string {
  return JSON.stringify({
    name: playbook.name,
    description: playbook.description,
    scopeType: playbook.scopeType,
    workspacePath: playbook.workspacePath,
    manifest: playbook.manifest,
    bodyMarkdown: playbook.bodyMarkdown,
    sourceConversationId: playbook.sourceConversationId,
    sourceSessionId: playbook.sourceSessionId,
  });
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A stored draft; null when the value is not an object. */
export function readPlaybookDraft(value: unknown): PlaybookDraftContent | null {
  if (!isJsonRecord(value)) return null;
  return {
    name: text(value.name),
    description: text(value.description),
    manifest: normalisePlaybookManifest(value.manifest),
    bodyMarkdown: text(value.bodyMarkdown),
    sourceConversationId: textOrNull(value.sourceConversationId),
    sourceSessionId: textOrNull(value.sourceSessionId),
  };
}

/** A stored snapshot; throws "Invalid playbook revision snapshot." when it is not an object. */
export function readPlaybookSnapshot(value: unknown): PlaybookSnapshot {
  const draft = readPlaybookDraft(value);
  if (!draft || !isJsonRecord(value)) throw new Error(INVALID_SNAPSHOT);
  const workspacePath = textOrNull(value.workspacePath);
  return {
    ...draft,
    scopeType: value.scopeType === 'workspace' && workspacePath ? 'workspace' : 'personal',
    workspacePath: value.scopeType === 'workspace' ? workspacePath : null,
    providerId: textOrNull(value.providerId),
    model: textOrNull(value.model),
    autoRefineEnabled: value.autoRefineEnabled === true,
    dataProtectionEnabled: value.dataProtectionEnabled === true,
    dataProtectionToolOutputsEnabled: value.dataProtectionToolOutputsEnabled === true,
  };
}
