// What the model is told of the MCP management tools.
import { TOOL } from '../tool-table';
import type { ToolDefinition } from '../types';

type Schema = Omit<ToolDefinition, 'name'>;

const object = (properties: Record<string, unknown>, required: string[] = []) => ({
  type: 'object' as const,
  properties,
  ...(required.length > 0 ? { required } : {}),
});

const SCHEMAS: Record<string, Schema> = {
  [TOOL.list_mcp_servers]: {
    description: 'Lists the MCP servers saved in Vesk Tarn and the ones connected now.',
    input_schema: object({}),
  },
  [TOOL.list_mcp_tools]: {
    description: 'Lists the tools of the connected MCP servers.',
    input_schema: object({}),
  },
  [TOOL.uninstall_mcp_server]: {
    description: 'Removes a saved MCP server by name or id, with its secrets and its managed install.',
    input_schema: object(
      {
        server: { type: 'string', description: 'Name or id of the server.' },
        remove_files: { type: 'boolean', description: 'Also delete a managed install (default true).' },
      },
      ['server'],
    ),
  },
  [TOOL.configure_mcp_server]: {
    description:
      'Creates, updates, deletes, connects or disconnects a saved MCP server. Secret env values and headers are stored in the keychain.',
    input_schema: object(
      {
        action: { type: 'string', enum: ['create', 'update', 'delete', 'connect', 'disconnect'] },
        server_id: { type: 'string' },
        server_name: { type: 'string' },
        name: { type: 'string' },
        transport: { type: 'string', enum: ['stdio', 'http'] },
        enabled: { type: 'boolean' },
        command: { type: 'string' },
        args: { type: 'array', items: { type: 'string' } },
        cwd: { type: ['string', 'null'] },
        env: { type: 'object', additionalProperties: { type: 'string' } },
        env_keys: { type: 'array', items: { type: 'string' } },
        clear_env: { type: 'boolean' },
        url: { type: 'string' },
        headers: { type: 'object', additionalProperties: { type: 'string' } },
        clear_headers: { type: 'boolean' },
        remove_files: { type: 'boolean' },
      },
      ['action'],
    ),
  },
  [TOOL.install_mcp_server]: {
    description:
      'Installs an MCP server from a GitHub repository with its Node or Python dependencies, saves it and connects it.',
    input_schema: object(
      {
        repo: { type: 'string', description: 'owner/repo or the repository URL.' },
        name: { type: 'string' },
        server_path: { type: 'string', description: 'Folder of the server inside the repository.' },
        command: { type: 'string', description: 'Command line that starts the server; skips provisioning.' },
        args: { type: 'array', items: { type: 'string' } },
        env: {
          type: 'object',
          additionalProperties: { type: 'string' },
          description: 'Environment values the server needs; stored in the keychain.',
        },
        token: { type: 'string', description: 'GitHub token for a private repository.' },
        auto_connect: { type: 'boolean' },
        save_to_settings: { type: 'boolean' },
        overwrite: { type: 'boolean' },
        run_install_scripts: {
          type: 'boolean',
          description:
            "Let the repository's own install and build scripts run (npm lifecycle scripts, a build script, a Python build backend). Only when an install without them failed for want of them; the user is asked on a card that says the repository's code will run.",
        },
      },
      ['repo'],
    ),
  },
};

export function schemaFor(name: string): Schema {
  const schema = SCHEMAS[name];
  if (!schema) throw new Error(`No definition for ${name}`);
  return schema;
}
