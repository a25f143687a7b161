// What "/skill-name args" sends to the model: the skill's body with its argument placeholders
// filled, then where the skill lives so the model can read its companion files.
import { TOOL } from '../tools';

export interface InvokedSkill {
  name: string;
  /** The SKILL.md text after its front matter. */
  body: string;
  source: string;
  dirPath: string;
}

/** The tools a skill's turn is given for its companion files. */
export const SKILL_FILE_TOOLS = [TOOL.list_skill_files, TOOL.read_skill_file] as const;

// `$ARGUMENTS[1:default]`, `$ARGUMENTS[1]`, `$1` and `$ARGUMENTS`, in that order of precedence.
const PLACEHOLDER = /\$ARGUMENTS\[(\d+)(?::([^\]]*))?\]|\$(\d+)|\$ARGUMENTS/g;

function fillPlaceholders(body: string, args: string): { text: string; filled: boolean } {
  const words = args.trim() === '' ? [] : args.trim().split(/\s+/);
  let filled = false;
  const text = body.replace(
    PLACEHOLDER,
    (_match, index?: string, fallback?: string, dollar?: string) => {
      filled = true;
      if (index !== undefined) return words[Number(index)] ?? fallback ?? '';
      if (dollar !== undefined) return words[Number(dollar)] ?? '';
      return args.trim();
    },
  );
  return { text, filled };
}

export function expandSkillInvocation(skill: InvokedSkill, args: string): string {
  const { text, filled } = fillPlaceholders(skill.body, args);
  const request = !filled && args.trim() !== '' ? `\n\n---\n\nUser request:\n${args.trim()}` : '';
  const runtime = [
    '---',
    'Skill runtime context:',
    `- Active skill: /${skill.name}`,
    `- Source: ${skill.source}`,
    `- Skill root: ${skill.dirPath}`,
    `- Read companion files of this skill with ${SKILL_FILE_TOOLS.join(' and ')}, ` +
      'using paths relative to the skill root.',
    '- Do not use shell commands to read the skill folder.',
  ].join('\n');
  return `${text.trimEnd()}${request}\n\n${runtime}`;
}
