// Reading a terminal command the way a shell splits it, for classifying it.

/** Trimmed, white-space runs as one space, lower case. */
export function normalizeCommand(command: string): string {
  return command.trim().replace(/\s+/g, ' ').toLowerCase();
}

/** Splits at spaces outside quotes; quotes group, a backslash outside single quotes escapes. */
export function splitShellWords(command: string): string[] {
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let quote: "'" | '"' | null = null;
  for (let i = 0; i < command.length; i += 1) {
    const ch = command[i] as string;
    if (quote === "'") {
      if (ch === "'") quote = null;
      else word += ch;
      continue;
    }
    if (ch === '\\' && i + 1 < command.length) {
      word += command[i + 1];
      inWord = true;
      i += 1;
      continue;
    }
    if (quote === '"') {
      if (ch === '"') quote = null;
      else word += ch;
      continue;
    }
    if (ch === "'" || ch === '"') {
      quote = ch;
      inWord = true;
    } else if (/\s/.test(ch)) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
    } else {
      word += ch;
      inWord = true;
    }
  }
  if (inWord) words.push(word);
  return words;
}

export function isEnvAssignment(word: string): boolean {
  return /^[A-Za-z_][A-Za-z0-9_]*=/.test(word);
}

const launcherWords = new Set(['command', 'exec', 'env']);

/** The command that runs and the words after it. */
export interface PrimaryCommand {
  name: string;
  args: string[];
}

/** The first word that is no assignment or launcher, as a lower-case base name without ending. */
export function primaryCommand(words: readonly string[]): PrimaryCommand | null {
  const index = words.findIndex((word) => !isEnvAssignment(word) && !launcherWords.has(word.toLowerCase()));
  if (index < 0) return null;
  const base = (words[index] as string).split(/[/\\]/).at(-1) ?? '';
  const name = base.replace(/\.(bat|cmd|exe|ps1)$/i, '').toLowerCase();
  return name === '' ? null : { name, args: words.slice(index + 1) };
}

/** Characters that let a command write output, pipe or chain. */
export function hasChainingCharacters(command: string): boolean {
  return /[<>|;&`\n\r]|\$\(/.test(command);
}


/** Words that are neither empty, `--` nor options. */
export function targetsOf(args: readonly string[]): string[] {
  return args.filter((arg) => arg !== '' && arg !== '--' && !arg.startsWith('-'));
}
