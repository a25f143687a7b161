// The installed skills of the personal and workspace libraries as the interface shows them and
// the model is told of them.
import { invoke } from '../lib/backend';
import type { InstalledSkillRaw } from './skill-commands';
import { parseSkillHead, type SkillHead } from './skill-frontmatter';

export interface PromptSkill {
  name: string;
  description: string;
  /** "project" for skills of the workspace. */
  source?: string;
  disableModelInvocation?: boolean;
}

export interface InstalledSkill extends SkillHead {
  dirPath: string;
  source: 'personal' | 'project';
  enabled: boolean;
  raw: InstalledSkillRaw;
}

const folderName = (dirPath: string) => dirPath.replace(/\/+$/, '').split('/').pop() ?? 'skill';

export function toInstalledSkill(raw: InstalledSkillRaw): InstalledSkill {
  return {
    ...parseSkillHead(raw.skillContent, folderName(raw.dirPath)),
    dirPath: raw.dirPath,
    source: raw.source,
    enabled: raw.enabled,
    raw,
  };
}

export async function listInstalledSkills(workspacePath: string | null): Promise<InstalledSkill[]> {
  const raw = await invoke('skills_list_installed', { workspacePath });
  return raw.map(toInstalledSkill);
}

/** What the system prompt lists: the enabled skills. */
export function promptSkills(skills: readonly InstalledSkill[]): PromptSkill[] {
  return skills
    .filter((skill) => skill.enabled)
    .map((skill) => ({
      name: skill.name,
      description: skill.description,
      source: skill.source,
      disableModelInvocation: skill.disableModelInvocation,
    }));
}

/** The enabled skills of the personal library and the workspace; none when they cannot be read. */
export async function enabledPromptSkills(workspacePath: string | null): Promise<PromptSkill[]> {
  try {
    return promptSkills(await listInstalledSkills(workspacePath));
  } catch {
    return [];
  }
}
