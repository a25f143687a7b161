// What other folders use of skills/: its front door.
import './skill-commands';
export { SkillsScreen } from './SkillsScreen';
export {
  type InstalledSkill,
  type PromptSkill,
  enabledPromptSkills,
  listInstalledSkills,
} from './installed-skills';
export { availableSkillsText, listSkillsText } from './list-skills-text';
export { discoverWorkspaceSkills } from './skill-discovery';
export { skillBody } from './skill-frontmatter';
