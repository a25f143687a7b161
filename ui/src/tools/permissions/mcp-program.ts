// The program a call of the MCP management tools sets up for a stdio server, which the backend
// starts as the user: the line its approval card shows, and a rule key of that program alone.
import { sha256Hex } from '../../lib/hash';
import { shellQuote, showHidden } from '../../lib/shell-quote';
import type { ToolCall } from '../types';

export const MCP_PROGRAM_RULE_PREFIX = 'integrations.mcp_program.';

export interface McpProgramCard {
  ruleKey: string;
  title: string;
  description: string;
  detail: string | null;
}

const LINE_LIMIT = 300;
const PART_LIMIT = 200;
const AS_YOU = 'as you, with access to your files and keys.';
export const REPOSITORY_SCRIPTS_TEXT =
  "Installs an MCP server and runs the repository's own install and build scripts on this device. They run without access to your keys or the app's data.";

type Input = ToolCall['input'];

const text = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

function cut(value: string, limit: number): string {
  const shown = showHidden(value);
  return shown.length > limit ? `${shown.slice(0, limit - 1)}…` : shown;
}

/** The names of the variables the call gives the program; their values are secrets. */
function envNames(input: Input): string[] {
  const env = input.env;
  const given = typeof env === 'object' && env !== null && !Array.isArray(env) ? Object.keys(env) : [];
  const names = [...given, ...strings(input.env_keys)].map((name) => name.trim()).filter((name) => name !== '');
  return [...new Set(names)].sort();
}

/** The program line, then the labelled parts that have a value; each cut to a length a card can show. */
function detailOf(line: string | null, parts: [label: string, value: string | null][]): string | null {
  const shown = [
    ...(line === null ? [] : [cut(line, LINE_LIMIT)]),
    ...parts.flatMap(([label, value]) => (value ? [`${label}: ${cut(value, PART_LIMIT)}`] : [])),
  ];
  return shown.length > 0 ? shown.join(' · ') : null;
}

const ruleKeyOf = (program: Record<string, unknown>) => MCP_PROGRAM_RULE_PREFIX + sha256Hex(JSON.stringify(program));

/**
 * A `configure_mcp_server` create or update that gives a stdio server its command, arguments,
 * folder or variables; what an update leaves out stays as saved.
 */
export function configuredMcpProgram(input: Input): McpProgramCard | null {
  if ((input.action !== 'create' && input.action !== 'update') || input.transport === 'http') return null;
  const command = typeof input.command === 'string' ? input.command : null;
  const args = 'args' in input ? strings(input.args) : null;
  const cwd = 'cwd' in input ? (typeof input.cwd === 'string' ? input.cwd : null) : undefined;
  const names = envNames(input);
  const setsEnv = input.env !== undefined || input.env_keys !== undefined;
  if (command === null && args === null && cwd === undefined && !setsEnv) return null;
  const update = input.action === 'update';
  const server = update ? (text(input.server_id) ?? text(input.server_name)) : null;
  const line = [
    command === null ? '(saved command)' : shellQuote(command),
    ...(args === null ? (update ? ['(saved arguments)'] : []) : args.map(shellQuote)),
  ].join(' ');
  return {
    ruleKey: ruleKeyOf({ tool: 'configure', server, command, args, cwd, env: names }),
    title: 'Set up a program that runs as you',
    description: `Saves an MCP server that runs this program on this device ${AS_YOU}`,
    detail: detailOf(line, [
      ['cwd', cwd ?? null],
      ['env', names.join(', ')],
      ['server', server],
    ]),
  };
}

/**
 * An `install_mcp_server` with a command line of its own, or one that connects, which starts the
 * repository's own server program.
 */
export function installedMcpProgram(input: Input): McpProgramCard | null {
  const command = text(input.command);
  if (command === null && input.auto_connect === false) return null;
  const repo = text(input.repo);
  const folder = text(input.server_path);
  const names = envNames(input);
  const scripts = command === null && input.run_install_scripts === true;
  const ruleKey = ruleKeyOf({
    tool: 'install',
    repo: repo?.toLowerCase() ?? null,
    folder,
    command,
    args: command === null ? null : strings(input.args),
    env: names,
    scripts,
  });
  const parts: [string, string | null][] = [
    ['env', names.join(', ')],
    ['repo', repo],
    ['folder', folder],
  ];
  if (command !== null) {
    // The backend splits the command into words as a shell would; the arguments follow as given.
    const line = [command, ...strings(input.args).map(shellQuote)].join(' ');
    return {
      ruleKey,
      title: 'Set up a program that runs as you',
      description: `Installs an MCP server that runs this program on this device ${AS_YOU}`,
      detail: detailOf(line, parts),
    };
  }
  return {
    ruleKey,
    title: "Install and run the repository's code",
    description: scripts
      ? `${REPOSITORY_SCRIPTS_TEXT} The server then runs ${AS_YOU}`
      : `Installs an MCP server and runs the repository's own server program on this device ${AS_YOU}`,
    detail: detailOf(null, parts),
  };
}
