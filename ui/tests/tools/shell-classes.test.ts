import { describe, expect, it } from 'vitest';
import {
  classifyShellCommand,
  prefixRuleCovers,
  shellPrefixRule,
} from '../../src/tools/permissions/shell-classes';
import { fnv1aBase36 } from '../../src/lib/hash';
import { normalizeCommand, splitShellWords } from '../../src/tools/permissions/shell-words';

const exactKey = (command: string) => `exact.${fnv1aBase36(normalizeCommand(command))}`;

describe('classifyShellCommand', () => {
  it.each([
    // [command, key ("exact" for the exact class), risk, start of the description]
    ['', 'exact', 'high', 'The terminal command is empty or unclear.'],
    ['FOO=1 env', 'exact', 'high', 'The terminal command is empty or unclear.'],
    ['cat ~/.ssh/config | head', 'exact', 'high', 'This command can write output, pipe data'],
    ['ls > out.txt', 'exact', 'high', 'This command can write output'],
    ['echo $(whoami)', 'exact', 'high', 'This command can write output'],
    ['echo `whoami`', 'exact', 'high', 'This command can write output'],
    ['ls\nrm -rf build', 'exact', 'high', 'This command can write output'],
    ['sudo ls', 'exact', 'high', 'This command may ask for administrator access.'],
    ['chmod +x run.sh', 'exact', 'high', 'This command can change files, permissions'],
    ['/usr/bin/rm -rf build', 'exact', 'high', 'This command can delete files or folders.'],
    ['Remove-Item.ps1 x', 'exact', 'high', 'This command can delete files or folders.'],
    [
      'npm install left-pad',
      'exact',
      'high',
      'This command can install, remove, or change project packages.',
    ],
    ['npm audit fix', 'exact', 'high', 'This command can install'],
    ['go mod tidy', 'exact', 'high', 'This command can install'],
    ['pip3 install requests', 'exact', 'high', 'This command can install'],
    ['eslint --fix src', 'exact', 'medium', 'This command can rewrite project files.'],
    ['black src', 'exact', 'medium', 'This command can rewrite project files.'],
    ['ruff format src', 'exact', 'medium', 'This command can rewrite project files.'],
    ["sed -i 's/a/b/' f", 'exact', 'high', 'This command can edit files in place.'],
    ["sed -Ei 's/a/b/' f", 'exact', 'high', 'This command can edit files in place.'],
    ['git status', 'git.read.status', 'low', 'Checks Git state without changing files.'],
    ['git push origin main', 'exact', 'high', 'This Git command may change files, branches, or remotes.'],
    ['command ls -la', 'read.ls', 'low', 'Reads files or checks terminal state'],
    ["sed -n '1,5p' f", 'read.sed', 'low', 'Reads files'],
    ['mkdir -p a/b', 'fs.mkdir.mkdir', 'medium', 'Creates folders.'],
    ['cp a b', 'exact', 'medium', 'This command can copy, move, or overwrite files.'],
    ['npm test', 'run.npm.test', 'medium', 'Runs a project test, check, or build.'],
    ['npm run test-unit', 'run.npm.run.test-unit', 'medium', 'Runs a project test'],
    ['npm run test:unit', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
    ['npm run deploy-test', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
    ['npm run contest', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
    ['make format-check', 'run.make.format-check', 'medium', 'Runs a project test'],
    ['pnpm lint', 'run.pnpm.lint', 'medium', 'Runs a project test'],
    ['npx vitest run', 'run.npx.vitest', 'medium', 'Runs a project test'],
    ['npx tsc --noEmit', 'run.npx.tsc', 'medium', 'Runs a project test'],
    ['npx tsc', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
    ['yarn exec jest', 'run.yarn.jest', 'medium', 'Runs a project test'],
    ['cargo test --all', 'run.cargo.test', 'medium', 'Runs a project test'],
    ['cargo fmt --check', 'run.cargo.fmt-check', 'medium', 'Runs a project test'],
    ['make check', 'run.make.check', 'medium', 'Runs a project test'],
    // An option's value counts as the first target.
    ['ninja -C build tarn_tests', 'run.ninja.build', 'medium', 'Runs a project test'],
    ['python3 -m pytest -q', 'run.python3.pytest', 'medium', 'Runs a project test'],
    ['python3 -m http.server', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
    [
      `npm run test-${'a'.repeat(50)}`,
      `run.npm.run.test-${'a'.repeat(35)}`,
      'medium',
      'Runs a project test',
    ],
    ['pytest tests/', 'run.pytest', 'medium', 'Runs a project test'],
    ['ctest --output-on-failure', 'run.ctest', 'medium', 'Runs a project test'],
    ['ruff check .', 'run.ruff.check', 'medium', 'Runs a project test'],
    ['black --check src', 'run.black', 'medium', 'Runs a project test'],
    ['vue-tsc --noEmit', 'run.vue-tsc', 'medium', 'Runs a project test'],
    ['curl https://example.com', 'exact', 'medium', 'Vesk Tarn cannot safely group this'],
  ])('%s', (command, key, risk, description) => {
    const commandClass = classifyShellCommand(command);
    expect(commandClass.key).toBe(key === 'exact' ? exactKey(command) : key);
    expect(commandClass.risk).toBe(risk);
    expect(commandClass.description.startsWith(description)).toBe(true);
    expect(commandClass.rememberLabel).toBe(key === 'exact' ? 'Allow Same Command' : 'Allow Similar');
    expect(commandClass.title).toBe(key === 'exact' ? 'Run this terminal command' : commandClass.title);
  });

  it('keys the same normalised command the same way', () => {
    expect(classifyShellCommand('  CURL   x ').key).toBe(classifyShellCommand('curl x').key);
    expect(classifyShellCommand('curl x').key).not.toBe(classifyShellCommand('curl y').key);
  });
});

describe('shell words', () => {
  it.each([
    ['a  b', ['a', 'b']],
    [`a "b c" 'd e'`, ['a', 'b c', 'd e']],
    [`a\\ b "x\\"y" 'p\\q'`, ['a b', 'x"y', 'p\\q']],
    [`""`, ['']],
  ])('%s', (command, words) => {
    expect(splitShellWords(command)).toEqual(words);
  });

  it('hashes with FNV-1a', () => {
    expect(fnv1aBase36('')).toBe((2166136261).toString(36));
    expect(fnv1aBase36('a')).toBe((0xe40c292c).toString(36));
  });
});

describe('prefix rules', () => {
  it.each([
    ['npm test -- --watch', 'npm test'],
    ['FOO=1 git status', 'git status'],
    ['ls -la', 'ls'],
    ['./build.sh all', './build.sh all'],
  ])('%s has the prefix %s', (command, prefix) => {
    expect(shellPrefixRule(command)).toEqual({ prefix, ruleKey: `terminal.prefix:${prefix}` });
  });

  it('has none for an empty or very long first word', () => {
    expect(shellPrefixRule('   ')).toBeUndefined();
    expect(shellPrefixRule('x'.repeat(61))).toBeUndefined();
  });

  it.each([
    ['npm test -- --watch', true],
    ['npm test', true],
    ['npm test && rm -rf x', false],
    ['npm tests', false],
    ['NPM   TEST  x', true],
  ])('a saved "npm test" rule covers %s: %s', (command, covered) => {
    expect(prefixRuleCovers('terminal.prefix:npm test', command)).toBe(covered);
  });
});
