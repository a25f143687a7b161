// The add/edit form of an MCP server as plain data, and the record and secrets it becomes.
import { type McpServerConfig, type McpTransport, normalizeMcpServerConfig } from '../../tools';

export interface McpServerDraft {
  id: string | null;
  name: string;
  transport: McpTransport;
  command: string;
  /** One argument per line. */
  argsText: string;
  cwd: string;
  url: string;
  /** "NAME=value" lines for stdio (environment), "Name: value" lines for http (headers). */
  secretsText: string;
  enabled: boolean;
}

export const EMPTY_DRAFT: McpServerDraft = {
  id: null,
  name: '',
  transport: 'stdio',
  command: '',
  argsText: '',
  cwd: '',
  url: '',
  secretsText: '',
  enabled: true,
};

/** A saved server in the form; its secret values stay in the keychain and are not shown. */
export function draftFromConfig(config: McpServerConfig): McpServerDraft {
  return {
    id: config.id,
    name: config.name,
    transport: config.transport,
    command: config.command,
    argsText: config.args.join('\n'),
    cwd: config.cwd ?? '',
    url: config.url ?? '',
    secretsText: '',
    enabled: config.enabled,
  };
}

const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** The secret lines as a map; the separator is "=" for environment values and ":" for headers. */
export function parseSecretLines(text: string, transport: McpTransport): Record<string, string> {
  const separator = transport === 'http' ? ':' : '=';
  const values: Record<string, string> = {};
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    const at = line.indexOf(separator);
    if (at <= 0) throw new Error(`Write each secret as a name, "${separator}" and its value.`);
    const name = line.slice(0, at).trim();
    if (transport === 'stdio' && !ENV_NAME.test(name)) {
      throw new Error(
        `Invalid MCP env var name '${name}'. Use letters, numbers, and underscores, starting with a letter or underscore.`,
      );
    }
    values[name] = line.slice(at + 1).trim();
  }
  return values;
}

export interface DraftOutcome {
  config: McpServerConfig;
  /** Values to store in the keychain; none when the form left them unchanged. */
  secrets: Record<string, string> | null;
}

/** The record to save; throws the sentence to show when the form is not complete. */
export function configFromDraft(draft: McpServerDraft, previous: McpServerConfig | null, newId: string): DraftOutcome {
  const name = draft.name.trim();
  if (name === '') throw new Error('Give the server a name.');
  if (draft.transport === 'stdio' && draft.command.trim() === '') throw new Error('stdio MCP servers need command.');
  if (draft.transport === 'http' && draft.url.trim() === '') throw new Error('HTTP MCP servers need url.');
  const secrets = draft.secretsText.trim() === '' ? null : parseSecretLines(draft.secretsText, draft.transport);
  const keepsSecrets = previous !== null && previous.transport === draft.transport;
  const config = normalizeMcpServerConfig({
    id: draft.id ?? newId,
    name,
    transport: draft.transport,
    enabled: draft.enabled,
    command: draft.transport === 'stdio' ? draft.command.trim() : '',
    args: draft.transport === 'stdio' ? draft.argsText.split('\n').filter((arg) => arg.trim() !== '') : [],
    cwd: draft.transport === 'stdio' && draft.cwd.trim() !== '' ? draft.cwd.trim() : null,
    install_path: previous?.install_path ?? null,
    url: draft.transport === 'http' ? draft.url.trim() : null,
    env_keys:
      draft.transport === 'stdio'
        ? secrets
          ? Object.keys(secrets)
          : keepsSecrets
            ? previous.env_keys
            : []
        : [],
    has_secure_headers:
      draft.transport === 'http' && (secrets !== null || (keepsSecrets && previous.has_secure_headers)),
  });
  return { config, secrets };
}
