// Slash names of extension commands: kebab case, and a suffix when a name is already taken.

/** `text` in kebab case; "extension-command" when nothing is left. */
export function kebabName(text: string): string {
  const name = text
    .replace(/([a-z0-9])([A-Z])/g, '$1-$2')
    .replace(/[_\s.]+/g, '-')
    .replace(/[^A-Za-z0-9-]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '')
    .toLowerCase();
  return name === '' ? 'extension-command' : name;
}

export interface SlashCandidate {
  extensionId: string;
  /** The command's `name`, else `slashName`, else its id. */
  base: string;
}

/** One free name per candidate, in list order; `taken` holds names already in use. */
export function assignSlashNames(candidates: readonly SlashCandidate[], taken: Iterable<string> = []): string[] {
  const used = new Set(taken);
  return candidates.map(({ extensionId, base }) => {
    let name = kebabName(base);
    if (used.has(name)) {
      const lastPart = extensionId.split('.').pop() ?? '';
      const suffixed = `${name}-${lastPart ? kebabName(lastPart) : 'extension'}`;
      name = suffixed;
      for (let counter = 2; used.has(name); counter += 1) name = `${suffixed}-${counter}`;
    }
    used.add(name);
    return name;
  });
}
