// Sorts a terminal command into a class: what a saved choice for it may cover and how risky it is.
import type { PermissionDescriptor, PrefixRule, RiskLevel } from '../types';
import { hasAny, isRewriting, projectCheckParts, safeKeyPart } from './project-checks';
import { fnv1aBase36 } from '../../lib/hash';
import {
  hasChainingCharacters,
  isEnvAssignment,
  normalizeCommand,
  primaryCommand,
  splitShellWords,
} from './shell-words';

export interface ShellCommandClass {
  key: string;
  title: string;
  description: string;
  risk: RiskLevel;
  rememberLabel: PermissionDescriptor['rememberLabel'];
}

const PACKAGE_MANAGER_CHANGES = new Set([
  'add',
  'audit fix',
  'create',
  'i',
  'init',
  'install',
  'link',
  'login',
  'logout',
  'pack',
  'publish',
  'remove',
  'rm',
  'set',
  'token',
  'unlink',
  'uninstall',
  'update',
  'upgrade',
  'version',
]);
const BUILD_TOOL_CHANGES = new Set([
  'add',
  'clean',
  'deploy',
  'get',
  'install',
  'login',
  'mod tidy',
  'owner',
  'pack',
  'package',
  'publish',
  'remove',
  'restore',
  'rm',
  'update',
  'upgrade',
  'yank',
]);
const READ_COMMANDS = new Set([
  'cat',
  'cd',
  'dir',
  'df',
  'du',
  'file',
  'findstr',
  'get-childitem',
  'get-content',
  'get-location',
  'grep',
  'head',
  'hostname',
  'less',
  'ls',
  'more',
  'pwd',
  'resolve-path',
  'rg',
  'sed',
  'select-string',
  'stat',
  'tail',
  'test-path',
  'type',
  'wc',
  'where',
  'which',
  'whoami',
]);
const SYSTEM_CHANGE_COMMANDS = new Set([
  'add-content',
  'chmod',
  'chown',
  'clear-content',
  'docker',
  'new-item',
  'out-file',
  'podman',
  'set-acl',
  'set-content',
]);
const DELETE_COMMANDS = new Set(['del', 'erase', 'rd', 'remove-item', 'rm', 'rmdir']);
const COPY_COMMANDS = new Set(['copy', 'copy-item', 'cp', 'move', 'move-item', 'mv']);
const GIT_READS = new Set(['branch', 'diff', 'log', 'remote', 'show', 'status']);

/** An argument, or two adjacent ones joined by a space, is in `words`. */
function mentionsArgument(args: readonly string[], words: ReadonlySet<string>): boolean {
  return args.some((arg, index) => words.has(arg) || (index > 0 && words.has(`${args[index - 1]} ${arg}`)));
}

function similar(key: string, title: string, description: string, risk: RiskLevel): ShellCommandClass {
  return { key, title, description, risk, rememberLabel: 'Allow Similar' };
}

export function classifyShellCommand(command: string): ShellCommandClass {
  const normalized = normalizeCommand(command);
  const exact = (description: string, risk: RiskLevel = 'high'): ShellCommandClass => ({
    key: `exact.${fnv1aBase36(normalized)}`,
    title: 'Run this terminal command',
    description,
    risk,
    rememberLabel: 'Allow Same Command',
  });
  const primary = primaryCommand(splitShellWords(normalized));
  if (!primary) return exact('The terminal command is empty or unclear.');
  if (hasChainingCharacters(command)) {
    return exact(
      'This command can write output, pipe data, or run multiple actions. A saved choice will only allow this exact command.',
    );
  }
  const { name, args } = primary;
  if (['runas', 'su', 'sudo'].includes(name)) return exact('This command may ask for administrator access.');
  if (SYSTEM_CHANGE_COMMANDS.has(name)) {
    return exact('This command can change files, permissions, containers, or system settings.');
  }
  if (DELETE_COMMANDS.has(name)) return exact('This command can delete files or folders.');
  const changesPackages =
    (['bun', 'npm', 'pnpm', 'yarn'].includes(name) && mentionsArgument(args, PACKAGE_MANAGER_CHANGES)) ||
    (['pip', 'pip3'].includes(name) && hasAny(args, ['install', 'uninstall'])) ||
    (['cargo', 'dotnet', 'go', 'gradle', 'gradlew', 'mvn', 'swift', 'zig'].includes(name) &&
      mentionsArgument(args, BUILD_TOOL_CHANGES));
  if (changesPackages) return exact('This command can install, remove, or change project packages.');
  if (isRewriting(name, args)) return exact('This command can rewrite project files.', 'medium');
  if (name === 'sed' && args.some((arg) => /^-[a-z]*i[a-z]*$/.test(arg))) {
    return exact('This command can edit files in place.');
  }
  if (name === 'git') {
    const sub = args[0];
    if (sub !== undefined && GIT_READS.has(sub)) {
      return similar(`git.read.${sub}`, 'Inspect Git', 'Checks Git state without changing files.', 'low');
    }
    return exact('This Git command may change files, branches, or remotes.');
  }
  if (READ_COMMANDS.has(name)) {
    return similar(
      `read.${name}`,
      'Inspect from the terminal',
      'Reads files or checks terminal state without changing them.',
      'low',
    );
  }
  if (name === 'mkdir') {
    return similar(
      `fs.mkdir.${name}`,
      'Create a folder',
      'Creates folders. Folder access rules still apply before it runs.',
      'medium',
    );
  }
  if (COPY_COMMANDS.has(name)) return exact('This command can copy, move, or overwrite files.', 'medium');
  const check = projectCheckParts(name, args);
  if (check) {
    return similar(
      ['run', ...check].map(safeKeyPart).join('.'),
      'Run a project check',
      'Runs a project test, check, or build.',
      'medium',
    );
  }
  return exact(
    'Vesk Tarn cannot safely group this with other commands, so a saved choice will only allow this exact command.',
    'medium',
  );
}

const PREFIX_RULE_KEY_PREFIX = 'terminal.prefix:';
const MAX_PREFIX_LENGTH = 60;

/** The command's first word, plus a sub-command word, as a rule that can be saved. */
export function shellPrefixRule(command: string): PrefixRule | undefined {
  const words = splitShellWords(command.trim()).filter((word) => !isEnvAssignment(word));
  const [first, second] = words;
  if (!first) return undefined;
  const parts = [first.toLowerCase()];
  if (second !== undefined && /^[a-z][a-z0-9-]*$/i.test(second)) parts.push(second.toLowerCase());
  const prefix = parts.join(' ');
  if (prefix === '' || prefix.length > MAX_PREFIX_LENGTH) return undefined;
  return { prefix, ruleKey: `${PREFIX_RULE_KEY_PREFIX}${prefix}` };
}

/** Whether a saved rule key is a prefix rule that covers `command`. */
export function prefixRuleCovers(ruleKey: string, command: string): boolean {
  if (!ruleKey.startsWith(PREFIX_RULE_KEY_PREFIX) || hasChainingCharacters(command)) return false;
  const prefix = ruleKey.slice(PREFIX_RULE_KEY_PREFIX.length);
  if (prefix === '') return false;
  const normalized = normalizeCommand(command);
  return normalized === prefix || normalized.startsWith(`${prefix} `);
}
