// What the MCP management tools read from a model's input and write back about a server.
import type { McpServerConfig } from './mcp-commands';
import { InputRefusal } from '../../lib/input-refusal';

const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** Throws the sentence for the first name that is not a valid environment variable name. */
export function checkEnvNames(names: readonly string[]): void {
  const invalid = names.find((name) => !ENV_NAME.test(name));
  if (invalid !== undefined) {
    throw new InputRefusal(
      `Invalid MCP env var name '${invalid}'. Use letters, numbers, and underscores, starting with a letter or underscore.`,
    );
  }
}

/** An object of texts (null values become empty texts); header keys are trimmed, empty ones dropped. */
export function stringMap(value: unknown, trimKeys = false): Record<string, string> {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object' || Array.isArray(value)) throw new InputRefusal('Expected an object with string values.');
  const entries: [string, string][] = [];
  for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
    if (item !== null && typeof item !== 'string') throw new InputRefusal('Expected an object with string values.');
    const name = trimKeys ? key.trim() : key;
    if (name !== '') entries.push([name, item ?? '']);
  }
  return Object.fromEntries(entries);
}

/** A server as tool results show it: its secret names and flags, never a value. */
export function summary(server: McpServerConfig, connected: boolean) {
  return {
    id: server.id,
    name: server.name,
    transport: server.transport,
    enabled: server.enabled,
    connected,
    command: server.command,
    args: server.args,
    cwd: server.cwd,
    url: server.url,
    env_keys: server.env_keys,
    has_secure_env: server.has_secure_env,
    has_secure_headers: server.has_secure_headers,
    install_path: server.install_path,
  };
}
