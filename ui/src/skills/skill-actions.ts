// What the skills screen asks of the backend, each answered with the line it shows.
import { errorMessage, invoke } from '../lib/backend';
import type { InstalledSkill } from './installed-skills';
import type {
  InstalledSkillDetail,
  SkillCatalogEntry,
  SkillDetail,
  SkillUpdateStatus,
} from './skill-commands';

export interface ActionOutcome {
  ok: boolean;
  message: string;
}

const failed = (error: unknown): ActionOutcome => ({ ok: false, message: errorMessage(error) });

export async function searchCatalog(query: string): Promise<SkillCatalogEntry[]> {
  return (await invoke('skills_catalog_search', { input: { query } })).skills;
}

export function catalogDetail(entry: SkillCatalogEntry): Promise<SkillDetail> {
  return invoke('skills_catalog_get_detail', { input: { packageRef: entry.packageRef } });
}

export async function installEntry(
  entry: SkillCatalogEntry,
  workspacePath: string | null,
  overwrite = false,
): Promise<ActionOutcome> {
  try {
    const result = await invoke('skills_install_from_catalog', {
      input: {
        repo: '',
        packageRef: entry.packageRef,
        skillName: entry.name,
        workspacePath,
        overwrite,
      },
    });
    return { ok: result.success, message: result.output };
  } catch (error) {
    return failed(error);
  }
}

export async function setEnabled(skill: InstalledSkill, enabled: boolean): Promise<ActionOutcome> {
  try {
    await invoke(enabled ? 'skills_enable_installed' : 'skills_disable_installed', {
      dirPath: skill.dirPath,
    });
    return { ok: true, message: `${skill.name} is ${enabled ? 'enabled' : 'disabled'}.` };
  } catch (error) {
    return failed(error);
  }
}

export function updateStatus(skill: InstalledSkill): Promise<SkillUpdateStatus> {
  return invoke('skills_get_update_status', { input: { dirPath: skill.dirPath } });
}

export async function updateSkill(skill: InstalledSkill): Promise<ActionOutcome> {
  try {
    const result = await invoke('skills_update_installed', { input: { dirPath: skill.dirPath } });
    return { ok: result.success, message: result.output };
  } catch (error) {
    return failed(error);
  }
}

export async function removeSkill(skill: InstalledSkill): Promise<ActionOutcome> {
  try {
    await invoke('skills_remove_installed_skill', { dirPath: skill.dirPath });
    return { ok: true, message: `Removed ${skill.name}.` };
  } catch (error) {
    return failed(error);
  }
}

export function installedDetail(skill: InstalledSkill): Promise<InstalledSkillDetail> {
  return invoke('skills_get_installed_detail', { input: { dirPath: skill.dirPath } });
}

export async function openSkillFolder(skill: InstalledSkill): Promise<ActionOutcome> {
  try {
    await invoke('skills_open_installed_folder', { input: { dirPath: skill.dirPath } });
    return { ok: true, message: `Opened the folder of ${skill.name}.` };
  } catch (error) {
    return failed(error);
  }
}
