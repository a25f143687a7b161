// Skill folders chosen by the user turned into playbook drafts for review, and saved playbooks
// written to the personal skills library.
import type { ProviderConfig } from '../models/providers/provider-types';
import type { ModelTaskDeps } from '../models/tasks/task-deps';
import { upsertPlaybook } from './playbook-records';
import type { PlaybookDraftContent, PlaybookSnapshot } from './playbook-snapshot';
import type { Playbook } from './playbook-types';
import {
  importSkillBundleFromDir,
  synthesizePlaybookDraftFromSkillBundle,
  synthesizeSkillBundleFromPlaybook,
  writeSkillBundle,
  type SkillBundleWriteResult,
} from './skill-conversion';
import type { SavedDraft, Selection } from './teach-flow';

/** The draft of the skill in `dirPath`, on the selected model when there is one. */
export async function draftFromSkillFolder(
  dirPath: string,
  selection: Selection,
  providers: readonly ProviderConfig[],
  modelTasks: ModelTaskDeps,
): Promise<PlaybookDraftContent | PlaybookSnapshot> {
  const bundle = await importSkillBundleFromDir(dirPath);
  return synthesizePlaybookDraftFromSkillBundle(bundle, selectedModel(selection, providers), modelTasks);
}

function selectedModel(selection: Selection, providers: readonly ProviderConfig[]) {
  const providerConfig = providers.find((provider) => provider.id === selection.providerId);
  return providerConfig && selection.model ? { providerConfig, model: selection.model } : null;
}

/** Writes the playbook as a skill of the personal library, on the selected model when there is one. */
export async function exportPlaybookAsSkill(
  playbook: Playbook,
  selection: Selection,
  providers: readonly ProviderConfig[],
  modelTasks: ModelTaskDeps,
): Promise<SkillBundleWriteResult> {
  const bundle = await synthesizeSkillBundleFromPlaybook(playbook, selectedModel(selection, providers), modelTasks);
  return writeSkillBundle(bundle);
}

const isSnapshot = (draft: PlaybookDraftContent | PlaybookSnapshot): draft is PlaybookSnapshot => 'scopeType' in draft;

/** Saves a reviewed import; a round-tripped playbook keeps its model and flags. */
export function saveImportedDraft(
  original: PlaybookDraftContent | PlaybookSnapshot,
  reviewed: SavedDraft,
) {
  const settings = isSnapshot(original)
    ? {
        providerId: original.providerId,
        model: original.model,
        autoRefineEnabled: original.autoRefineEnabled,
        dataProtectionEnabled: original.dataProtectionEnabled,
        dataProtectionToolOutputsEnabled: original.dataProtectionToolOutputsEnabled,
      }
    : {};
  return upsertPlaybook({
    ...settings,
    name: reviewed.draft.name,
    description: reviewed.draft.description,
    scopeType: reviewed.scopeType,
    workspacePath: reviewed.workspacePath,
    manifest: reviewed.draft.manifest,
    bodyMarkdown: reviewed.draft.bodyMarkdown,
    sourceConversationId: reviewed.draft.sourceConversationId,
    sourceSessionId: reviewed.draft.sourceSessionId,
  });
}
