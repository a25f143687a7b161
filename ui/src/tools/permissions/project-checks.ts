// Recognises terminal commands that only test, lint or build a project, so a saved choice can
// cover the same kind of check later.
import { targetsOf } from './shell-words';

const CHECK_WORDS = [
  'build',
  'check',
  'checks',
  'ci',
  'compile',
  'lint',
  'test',
  'tests',
  'type-check',
  'typecheck',
  'verify',
];
const DESTRUCTIVE_WORDS = [
  'clean',
  'delete',
  'deploy',
  'destroy',
  'install',
  'migrate',
  'publish',
  'push',
  'release',
  'remove',
  'reset',
  'rm',
  'upload',
];

function lastSegment(name: string): string {
  return name.split(/[/:\\]/).at(-1) ?? '';
}

function mentions(segment: string, words: readonly string[]): boolean {
  return words.some((word) => {
    if (segment === word) return true;
    const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    return new RegExp(`(^|[-_.])${escaped}($|[-_.])`).test(segment);
  });
}

/** A script or target that checks the project and destroys nothing. */
export function isSafeCheckName(name: string | undefined): name is string {
  if (!name) return false;
  const segment = lastSegment(name);
  return mentions(segment, CHECK_WORDS) && !mentions(segment, DESTRUCTIVE_WORDS);
}

export function hasAny(args: readonly string[], flags: readonly string[]): boolean {
  return args.some((arg) => flags.includes(arg));
}

/** Whether a formatter or linter invocation rewrites files. */
export function isRewriting(tool: string, args: readonly string[]): boolean {
  if (hasAny(args, ['--fix', '--write', '-w'])) return true;
  if (tool === 'black') return !hasAny(args, ['--check', '--diff']);
  if (tool === 'isort') return !hasAny(args, ['--check-only', '--diff']);
  if (tool === 'ruff') return targetsOf(args)[0] === 'format' && !hasAny(args, ['--check', '--diff']);
  return false;
}

const JS_PACKAGE_MANAGERS = new Set(['bun', 'npm', 'pnpm', 'yarn']);
const BUILD_TOOLS = new Set(['cargo', 'dotnet', 'go', 'gradle', 'gradlew', 'mvn', 'swift', 'zig']);
const TASK_RUNNERS = new Set(['just', 'make', 'ninja']);
const PYTHONS = new Set(['py', 'python', 'python3']);
const PYTHON_CHECK_MODULES = new Set(['mypy', 'py_compile', 'pytest', 'ruff', 'unittest']);
const DIRECT_CHECK_TOOLS = new Set([
  'ctest',
  'flake8',
  'jest',
  'mocha',
  'mypy',
  'pytest',
  'pyright',
  'tox',
  'vitest',
]);

/** The check tool a package runner starts, when it qualifies. */
function runnerCheck(runner: string | undefined, args: readonly string[]): string | null {
  switch (runner) {
    case 'jest':
    case 'mocha':
    case 'vitest':
      return runner;
    case 'eslint':
      return hasAny(args, ['--fix']) ? null : runner;
    case 'prettier':
      return hasAny(args, ['--write']) ? null : runner;
    case 'tsc':
      return hasAny(args, ['--noemit']) ? runner : null;
    default:
      return null;
  }
}

/** The key parts (after "run") of a project check, or null when the command is none. */
export function projectCheckParts(tool: string, args: readonly string[]): string[] | null {
  const targets = targetsOf(args);
  const [target, next] = targets;
  if (JS_PACKAGE_MANAGERS.has(tool)) {
    if (target === 'test' || target === 't') return [tool, 'test'];
    if (target === 'run') return isSafeCheckName(next) ? [tool, 'run', next] : null;
    if (target === 'exec' || target === 'x') {
      const runner = runnerCheck(next, args);
      return runner ? [tool, runner] : null;
    }
    return isSafeCheckName(target) ? [tool, target] : null;
  }
  if (tool === 'npx') {
    const runner = runnerCheck(target, args);
    return runner ? [tool, runner] : null;
  }
  if (BUILD_TOOLS.has(tool)) {
    if (tool === 'cargo' && target === 'fmt' && args.includes('--check')) return ['cargo', 'fmt-check'];
    return isSafeCheckName(target) ? [tool, target] : null;
  }
  if (TASK_RUNNERS.has(tool)) return isSafeCheckName(target) ? [tool, target] : null;
  if (PYTHONS.has(tool)) {
    const moduleIndex = args.indexOf('-m');
    const module = moduleIndex >= 0 ? args[moduleIndex + 1] : undefined;
    if (!module || !PYTHON_CHECK_MODULES.has(module)) return null;
    if (module === 'ruff' && isRewriting('ruff', args.slice(moduleIndex + 2))) return null;
    return [tool, module];
  }
  if (DIRECT_CHECK_TOOLS.has(tool)) return [tool];
  if (tool === 'playwright') return target === 'test' ? [tool, 'test'] : null;
  if (tool === 'ruff') return isRewriting(tool, args) ? null : [tool, target ?? 'check'];
  if (tool === 'prettier' || tool === 'black' || tool === 'isort')
    return isRewriting(tool, args) ? null : [tool];
  if (tool === 'tsc' || tool === 'vue-tsc') return args.includes('--noemit') ? [tool] : null;
  return null;
}

/** One key part: lower case, other characters as `-`, at most 40 characters. */
export function safeKeyPart(part: string): string {
  const safe = part
    .toLowerCase()
    .replace(/[^a-z0-9_.-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40);
  return safe === '' ? 'command' : safe;
}
