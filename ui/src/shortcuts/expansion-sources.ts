// Where the window and the agents look up what a "/name" expands to: the saved shortcuts of the
// application database and the installed skills of the personal and workspace libraries.
import { getAppDb } from '../data/app-db';
import { listInstalledSkills, skillBody } from '../skills';
import type { ExpansionSources } from './input-expansion';
import { findShortcut } from './shortcut-store';
import type { InvokedSkill } from './skill-invocation';

/** The enabled skill the user may invoke by that name; none when the libraries cannot be read. */
export async function findInvocableSkill(
  name: string,
  workspacePath: string | null,
): Promise<InvokedSkill | null> {
  const skills = await listInstalledSkills(workspacePath).catch(() => []);
  const skill = skills.find(
    (candidate) =>
      candidate.enabled && candidate.userInvocable && candidate.name.toLowerCase() === name,
  );
  return skill
    ? {
        name: skill.name,
        body: skillBody(skill.raw.skillContent),
        source: skill.source,
        dirPath: skill.dirPath,
      }
    : null;
}

/** The global shortcuts (an agent's conversation is its agent's to expand) and the skills. */
export function appExpansionSources(workspacePath: string | null): ExpansionSources {
  return {
    findShortcut: async (name) => findShortcut(await getAppDb(), name),
    findSkill: (name) => findInvocableSkill(name, workspacePath),
  };
}
