// The built-in working-style presets and how a turn's style is chosen.
import type { WorkingStyle } from './inputs';

export const BUILTIN_WORKING_STYLES: readonly WorkingStyle[] = [
  {
    id: 'balanced',
    label: 'Balanced',
    description: 'Clear, practical, and steady. A strong default for most work.',
    promptLines: [
      '- Work steadily, choose the clearest next step, and keep momentum without getting reckless.',
      '- Use tools when they will materially help, but do not turn simple tasks into tool-heavy work.',
      '- Keep explanations crisp, practical, and easy to scan.',
    ],
  },
  {
    id: 'careful',
    label: 'Careful',
    description: 'Moves more carefully, checks assumptions, and calls out risks sooner.',
    promptLines: [
      '- Slow down just enough to verify important assumptions before acting.',
      '- When risk or ambiguity is real, say what you are unsure about and choose the safer next step.',
      '- Prefer smaller, well-explained steps over bigger leaps.',
    ],
  },
  {
    id: 'builder',
    label: 'Builder',
    description: 'Gets to work fast, keeps momentum, and verifies as it goes.',
    promptLines: [
      '- Once the task is clear, move quickly into execution.',
      '- Keep planning brief, then do the work, check it, and report the result.',
      '- Favor concrete progress over extended discussion.',
    ],
  },
  {
    id: 'support',
    label: 'Support',
    description: 'Warmer and easier to follow, especially for users who want more guidance.',
    promptLines: [
      '- Sound calm, warm, and professional. It is okay to be a little more human here, as long as you stay concise.',
      '- Use plain language, explain the next step clearly, and keep jargon to a minimum.',
      '- Make the user feel guided, not lectured.',
    ],
  },
  {
    id: 'reviewer',
    label: 'Reviewer',
    description: 'Sharper and more critical, with stronger focus on bugs, regressions, and gaps.',
    promptLines: [
      '- Read critically and assume there may be bugs, regressions, or missing checks.',
      '- Lead with the important findings and why they matter.',
      '- Be direct about weak assumptions, missing tests, or incomplete verification.',
    ],
  },
];

const DEFAULT_CUSTOM_DESCRIPTION = 'Custom working style.';

/** A row of `assistant_working_styles`. */
export interface CustomWorkingStyle {
  id: string;
  name: string;
  description?: string | null;
  promptLines: readonly string[];
}

/** The id a style is looked up by; null for an empty id or "default". */
export function workingStyleKey(id: string | null | undefined): string | null {
  const key = id?.trim() ?? '';
  return key === '' || key === 'default' ? null : key;
}

export function isBuiltinWorkingStyle(key: string): boolean {
  return BUILTIN_WORKING_STYLES.some((style) => style.id === key);
}

/**
 * The style for an id: a preset or a custom style. An unknown or empty id, or "default", falls
 * back to the default-style setting, then to "balanced".
 */
export function resolveWorkingStyle(
  id: string | null | undefined,
  customStyles: readonly CustomWorkingStyle[] = [],
  defaultStyleId?: string | null,
): WorkingStyle {
  const find = (candidate: string | null | undefined): WorkingStyle | null => {
    const key = workingStyleKey(candidate);
    if (key === null) return null;
    const builtin = BUILTIN_WORKING_STYLES.find((style) => style.id === key);
    if (builtin) return builtin;
    const custom = customStyles.find((style) => style.id === key);
    if (!custom) return null;
    const description = custom.description?.trim() || DEFAULT_CUSTOM_DESCRIPTION;
    return { id: custom.id, label: custom.name, description, promptLines: custom.promptLines };
  };
  return find(id) ?? find(defaultStyleId) ?? BUILTIN_WORKING_STYLES[0]!;
}
