// Picking one installed skill by the model's `skill` input: an exact folder path, else the name,
// else a part of the name.
import type { InstalledSkill } from '../../skills';

export type SkillChoice =
  | { kind: 'one'; skill: InstalledSkill }
  | { kind: 'answer'; text: string }
  | { kind: 'error'; text: string };

const labels = (skills: readonly InstalledSkill[]) =>
  skills.map((skill) => `${skill.name} (${skill.source})`).join(', ');

export function selectSkill(skills: readonly InstalledSkill[], wanted: string): SkillChoice {
  const input = wanted.trim();
  if (input === '') return { kind: 'error', text: 'Provide a skill name or path.' };
  const byPath = skills.find((skill) => skill.dirPath === input);
  if (byPath) return { kind: 'one', skill: byPath };
  const name = input.replace(/^\//, '').toLowerCase();
  const exact = skills.filter((skill) => skill.name.toLowerCase() === name);
  if (exact.length === 1 && exact[0]) return { kind: 'one', skill: exact[0] };
  if (exact.length > 1) {
    return {
      kind: 'answer',
      text: `Multiple skills share that name: ${labels(exact)}. Use the skill path or source to choose one.`,
    };
  }
  const partial = skills.filter((skill) => skill.name.toLowerCase().includes(name));
  if (partial.length === 1 && partial[0]) return { kind: 'one', skill: partial[0] };
  if (partial.length > 1) {
    return {
      kind: 'answer',
      text: `Multiple skills match '${input}': ${labels(partial)}. Use the skill path or source to choose one.`,
    };
  }
  return { kind: 'error', text: `No installed skill matched '${input}'.` };
}
