// The user's own GitHub skill sources: what the sources panel lists, says of each and asks of the
// backend.
import { invoke } from '../lib/backend';
import type {
  InstallCatalogSkillInput,
  SkillCatalogSource,
  SourceDetailInput,
  SourceSkill,
  SourceSkillsResult,
} from './skill-commands';

export interface SourceDraft {
  repo: string;
  sourceRef: string;
  label: string;
}

export const EMPTY_SOURCE_DRAFT: SourceDraft = { repo: '', sourceRef: '', label: '' };

/** The sources the user added; the built-in ones are not theirs to change. */
export function customSources(sources: readonly SkillCatalogSource[]): SkillCatalogSource[] {
  return sources.filter((source) => source.kind === 'github_custom');
}

const blankToNull = (text: string) => (text.trim() === '' ? null : text.trim());

/** The save command's input, or the reason the draft cannot be saved yet. */
export function sourceInput(
  draft: SourceDraft,
): { input: { repo: string; sourceRef: string | null; label: string | null } } | { problem: string } {
  const repo = draft.repo.trim();
  if (repo === '') return { problem: 'Enter a GitHub repository like owner/repo or paste its URL.' };
  return { input: { repo, sourceRef: blankToNull(draft.sourceRef), label: blankToNull(draft.label) } };
}

/** "owner/repo", with "@ref" when the source follows one. */
export function sourceRepoText(source: SkillCatalogSource): string {
  const repo = source.name;
  return source.sourceRef ? `${repo} @ ${source.sourceRef}` : repo;
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

/** The line a listed source shows under its name. */
export function sourceStatusLine(source: SkillCatalogSource, skillCount: number | null): string {
  if (source.lastError) return `Last refresh failed: ${source.lastError}`;
  return skillCount === null ? 'Not listed yet.' : `${plural(skillCount, 'skill')} found.`;
}

/** What a refresh reports: the count it found, or why the cached list stayed. */
export function refreshOutcome(result: SourceSkillsResult): { ok: boolean; message: string } {
  if (result.refreshed) {
    return { ok: true, message: `${result.source.label}: ${plural(result.skills.length, 'skill')} found.` };
  }
  return {
    ok: false,
    message: `Could not refresh ${result.source.label}: ${result.lastError ?? 'unknown error'}`,
  };
}

/** The detail request of one skill of a source. */
export function sourceSkillDetailInput(skill: SourceSkill): SourceDetailInput {
  return { sourceId: skill.sourceId, skillPath: skill.skillPath, skillName: skill.name };
}

/** The install of one skill of a source, from the repository and ref the source follows. */
export function sourceSkillInstallInput(
  source: SkillCatalogSource,
  skill: SourceSkill,
  overwrite = false,
): InstallCatalogSkillInput {
  return {
    repo: `${source.sourceOwner ?? ''}/${source.sourceRepo ?? ''}`,
    sourceId: source.id,
    sourceRef: source.sourceRef ?? null,
    skillPath: skill.skillPath,
    skillName: skill.name,
    packageRef: skill.packageRef,
    overwrite,
  };
}

export const skillSources = {
  list: async () => customSources(await invoke('skills_catalog_get_sources')),
  save: (input: { repo: string; sourceRef: string | null; label: string | null }) =>
    invoke('skills_catalog_save_source', { input }),
  remove: (sourceId: string) => invoke('skills_catalog_remove_source', { sourceId }),
  skills: (sourceId: string) => invoke('skills_catalog_list_source_skills', { sourceId }),
  refresh: (sourceId: string) => invoke('skills_catalog_refresh_source_skills', { sourceId }),
  detail: (skill: SourceSkill) =>
    invoke('skills_catalog_get_source_detail', { input: sourceSkillDetailInput(skill) }),
  install: (input: InstallCatalogSkillInput) => invoke('skills_install_from_catalog', { input }),
};
