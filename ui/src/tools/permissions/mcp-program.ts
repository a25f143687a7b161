// The program a call of the MCP management tools sets up for a stdio server, which the backend
// starts as the user, or the address it points an HTTP server at, where the backend sends the
// server's saved headers: what the approval card shows, and a rule key of that program or
// address alone.
import { sha256Hex } from '../../lib/hash';
import { shellQuote } from '../../lib/shell-quote';
import type { McpServerConfig } from '../mcp/mcp-commands';
import { matchCalledMcpServer } from '../mcp/mcp-server-match';
import type { ToolCall } from '../types';
import { type CallCard, cardDetail, type DetailPart } from './card-detail';

export const MCP_PROGRAM_RULE_PREFIX = 'integrations.mcp_program.';
export const MCP_ADDRESS_RULE_PREFIX = 'integrations.mcp_address.';

const AS_YOU = 'as you, with access to your files and keys.';
export const REPOSITORY_SCRIPTS_TEXT =
  "Installs an MCP server and runs the repository's own install and build scripts on this device. They run without access to your keys or the app's data.";

type Input = ToolCall['input'];

const text = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

const cleanNames = (names: string[]): string[] =>
  [...new Set(names.map((name) => name.trim()).filter((name) => name !== ''))].sort();

const keysOf = (value: unknown): string[] =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? Object.keys(value) : [];

/** The names of the variables the call gives the program; their values are secrets. */
const envNames = (input: Input): string[] => cleanNames([...keysOf(input.env), ...strings(input.env_keys)]);

const ruleKeyOf = (program: Record<string, unknown>, prefix = MCP_PROGRAM_RULE_PREFIX) =>
  prefix + sha256Hex(JSON.stringify(program));

const setsServer = (input: Input) => input.action === 'create' || input.action === 'update';

/** The server an update changes, by the id or name the call gives; null for a create. */
const updatedServer = (input: Input) =>
  input.action === 'update' ? (text(input.server_id) ?? text(input.server_name)) : null;

/**
 * A `configure_mcp_server` create or update that gives a stdio server its command, arguments,
 * folder or variables; what an update leaves out stays as saved. Without a transport the saved
 * one decides, so an address the call gives is shown and keyed too.
 */
export function configuredMcpProgram(input: Input): CallCard | null {
  if (!setsServer(input) || input.transport === 'http') return null;
  const command = typeof input.command === 'string' ? input.command : null;
  const args = 'args' in input ? strings(input.args) : null;
  const cwd = 'cwd' in input ? (typeof input.cwd === 'string' ? input.cwd : null) : undefined;
  const names = envNames(input);
  const setsEnv = input.env !== undefined || input.env_keys !== undefined;
  if (command === null && args === null && cwd === undefined && !setsEnv) return null;
  const update = input.action === 'update';
  const server = updatedServer(input);
  const url = input.transport === undefined ? text(input.url) : null;
  const line = [
    command === null ? '(saved command)' : shellQuote(command),
    ...(args === null ? (update ? ['(saved arguments)'] : []) : args.map(shellQuote)),
  ].join(' ');
  return {
    ruleKey: ruleKeyOf({ tool: 'configure', server, command, args, cwd, env: names, ...(url === null ? {} : { url }) }),
    title: 'Set up a program that runs as you',
    description: `Saves an MCP server that runs this program on this device ${AS_YOU}`,
    detail: cardDetail(line, [
      ['cwd', cwd ?? null],
      ['env', names.join(', ')],
      ['url', url],
      ['server', server],
    ]),
  };
}

/**
 * A `configure_mcp_server` create or update that gives an HTTP server its address, where the
 * backend sends the headers saved for that server; the header names are shown, never their values.
 */
export function configuredMcpAddress(input: Input, servers?: readonly McpServerConfig[]): CallCard | null {
  const url = text(input.url);
  if (!setsServer(input) || input.transport === 'stdio' || url === null) return null;
  // An update that names no transport keeps the saved one: a saved stdio server goes on running
  // its program, which the started-server card shows.
  if (input.action === 'update' && input.transport === undefined && savedServer(input, servers)?.transport === 'stdio') {
    return null;
  }
  const server = updatedServer(input);
  const headers = cleanNames(keysOf(input.headers));
  return {
    ruleKey: ruleKeyOf({ url, server, headers }, MCP_ADDRESS_RULE_PREFIX),
    title: 'Connect to an MCP server at an address',
    description:
      'Saves an MCP server that the app connects to at this address. Headers saved for it are sent only to the address they were saved for.',
    detail: cardDetail(url, [
      ['headers', headers.join(', ')],
      ['server', server],
    ]),
  };
}

/** The saved server a call names, when the store holds exactly one. */
function savedServer(input: Input, servers: readonly McpServerConfig[] | undefined): McpServerConfig | null {
  const match = servers === undefined ? null : matchCalledMcpServer(servers, input);
  return match?.kind === 'one' ? match.server : null;
}

/** Whether a connect or update starts the server it names: an update does unless it leaves it off. */
function startsSaved(input: Input, saved: McpServerConfig | null): boolean {
  if (input.action === 'connect') return true;
  if (input.action !== 'update' || input.enabled === false) return false;
  return input.enabled === true || saved === null || saved.enabled;
}

/**
 * A `configure_mcp_server` connect, or an update that leaves its server on (the app connects it
 * again), of a saved server: the program the saved record runs, or the address it is reached at.
 * A server not among `servers` (or when they are unknown) is still shown as a saved program.
 * A call that sets the program or address itself is described by the cards above.
 */
export function startedMcpServer(input: Input, servers: readonly McpServerConfig[] | undefined): CallCard | null {
  const saved = savedServer(input, servers);
  if (!startsSaved(input, saved)) return null;
  const title = 'Start a program that runs as you';
  if (saved === null) {
    const server = text(input.server_id) ?? text(input.server_name);
    return {
      ruleKey: ruleKeyOf({ tool: 'saved', server }),
      title,
      description: `Starts a saved MCP server's program on this device ${AS_YOU}`,
      detail: cardDetail('(saved program)', [['server', server]]),
    };
  }
  const transport = input.transport === 'http' || input.transport === 'stdio' ? input.transport : saved.transport;
  if (transport === 'http') {
    return {
      ruleKey: ruleKeyOf({ tool: 'saved', url: saved.url }, MCP_ADDRESS_RULE_PREFIX),
      title: 'Connect to an MCP server at an address',
      description:
        'Connects to a saved MCP server at this address. Headers saved for it are sent only to the address they were saved for.',
      detail: cardDetail(saved.url, [
        ['headers', saved.has_secure_headers ? 'saved' : null],
        ['server', saved.name],
      ]),
    };
  }
  const { command, args, cwd, install_path: folder } = saved;
  const env = cleanNames(saved.env_keys);
  return {
    ruleKey: ruleKeyOf({ tool: 'saved', command, args, cwd, folder, env }),
    title,
    description: `Starts a saved MCP server that runs this program on this device ${AS_YOU}`,
    detail: cardDetail([command, ...args].map(shellQuote).join(' '), [
      ['cwd', cwd],
      ['folder', folder === cwd ? null : folder],
      ['env', env.join(', ')],
      ['server', saved.name],
    ]),
  };
}

/**
 * An `install_mcp_server` with a command line of its own, or one that connects, which starts the
 * repository's own server program.
 */
export function installedMcpProgram(input: Input): CallCard | null {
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
  const parts: DetailPart[] = [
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
      detail: cardDetail(line, parts),
    };
  }
  return {
    ruleKey,
    title: "Install and run the repository's code",
    description: scripts
      ? `${REPOSITORY_SCRIPTS_TEXT} The server then runs ${AS_YOU}`
      : `Installs an MCP server and runs the repository's own server program on this device ${AS_YOU}`,
    detail: cardDetail(null, parts),
  };
}
