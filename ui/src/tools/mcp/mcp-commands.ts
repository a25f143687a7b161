// The backend's MCP client commands, in the client's own snake_case records.

export type McpTransport = 'stdio' | 'http';

export interface McpServerConfig {
  id: string;
  name: string;
  transport: McpTransport;
  enabled: boolean;
  command: string;
  args: string[];
  cwd: string | null;
  install_path: string | null;
  env: Record<string, string>;
  env_keys: string[];
  has_secure_env: boolean;
  url: string | null;
  headers: Record<string, string>;
  has_secure_headers: boolean;
}

export interface McpConnectedServer extends McpServerConfig {
  negotiated_protocol_version: string;
  compatibility_tier: 'latest' | 'stable' | 'legacy' | 'best_effort';
  compatibility_warning?: string;
  tool_count: number;
}

export interface McpToolDefinition {
  name: string;
  description: string;
  input_schema: unknown;
}

export interface McpToolResult {
  content: unknown[];
  is_error: boolean;
  structured_content: unknown;
}

type ServerId = { serverId: string };

declare module '../../lib/commands' {
  interface BackendCommands {
    mcp_connect: { args: { config: McpServerConfig }; result: McpToolDefinition[] };
    mcp_disconnect: { args: ServerId; result: void };
    mcp_list_servers: { args: NoArgs; result: McpConnectedServer[] };
    mcp_list_tools: { args: NoArgs; result: [string, McpToolDefinition][] };
    mcp_call_tool: {
      args: { serverId: string; toolName: string; arguments: unknown };
      result: McpToolResult;
    };
    mcp_load_server_secrets: { args: ServerId; result: Record<string, string> };
    mcp_save_server_secrets: { args: ServerId & { headers: Record<string, string> }; result: void };
    mcp_delete_server_secrets: { args: ServerId; result: void };
    mcp_load_server_env_secrets: { args: ServerId; result: Record<string, string> };
    mcp_save_server_env_secrets: { args: ServerId & { env: Record<string, string> }; result: void };
    mcp_delete_server_env_secrets: { args: ServerId; result: void };
    tool_install_mcp_server_from_github: {
      args: { input: Record<string, unknown> };
      result: { success: boolean; output: string; server: McpServerConfig | null; install_path: string | null };
    };
    tool_uninstall_mcp_server: {
      args: { input: { install_path: string | null } };
      result: { success: boolean; output: string; removed_path: string | null };
    };
  }
}
