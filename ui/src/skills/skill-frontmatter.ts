// The name, description and invocation switches at the head of a SKILL.md, read line by line
// from its leading "---" block as the backend reads them.

export interface SkillHead {
  name: string;
  description: string;
  argumentHint: string | null;
  userInvocable: boolean;
  disableModelInvocation: boolean;
}

const unquote = (value: string) => value.replace(/^"+|"+$/g, '').replace(/^'+|'+$/g, '');

export function parseSkillHead(text: string, fallbackName: string): SkillHead {
  const head: SkillHead = {
    name: fallbackName,
    description: '',
    argumentHint: null,
    userInvocable: true,
    disableModelInvocation: false,
  };
  if (!text.startsWith('---\n')) return head;
  const close = text.indexOf('\n---', 4);
  if (close < 0) return head;
  for (const raw of text.slice(4, close).split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    const value = unquote(line.slice(colon + 1).trim());
    if (value === '') continue;
    if (key === 'name') head.name = value;
    else if (key === 'description') head.description = value;
    else if (key === 'argument-hint') head.argumentHint = value;
    else if (key === 'user-invocable') head.userInvocable = value !== 'false';
    else if (key === 'disable-model-invocation') head.disableModelInvocation = value === 'true';
  }
  return head;
}

/** The text after the front matter block. */
export function skillBody(text: string): string {
  if (!text.startsWith('---\n')) return text;
  const close = text.indexOf('\n---', 4);
  if (close < 0) return text;
  const rest = text.slice(close + 4);
  const lineEnd = rest.indexOf('\n');
  return lineEnd < 0 ? '' : rest.slice(lineEnd + 1);
}
