// The answer of "/list-skills": the installed skills of the personal and workspace libraries.
import type { InstalledSkill } from './installed-skills';

export function listSkillsText(skills: readonly InstalledSkill[]): string {
  if (skills.length === 0) return 'No installed skills found in the personal or workspace libraries.';
  return [
    `Installed skills (${skills.length})`,
    ...skills.map(
      (skill) => `- ${skill.name} (${skill.source})${skill.description ? `: ${skill.description}` : ''}`,
    ),
  ].join('\n');
}

/** The window card's text: how many skills there are. */
export function availableSkillsText(skills: readonly InstalledSkill[]): string {
  if (skills.length === 0) return 'No skills found right now.';
  return `${skills.length} installed skill${skills.length === 1 ? '' : 's'}.`;
}
