// The outside computer-use driver, connected as a stdio MCP server once and reused while its
// binary and socket stay the same. The driver must be supported and installed before anything
// starts; on this backend's platform the status always reports it unsupported, so every attempt
// ends in the start failure carrying the status message.
import { errorMessage, invoke } from '../../lib/backend';
import type { McpServerConfig } from '../mcp/mcp-commands';
import { normalizeMcpServerConfig } from '../mcp/mcp-servers';
import { COMPUTER_USE_SERVER_ID } from '../mcp/mcp-tools';
import './status';

const UNSUPPORTED = 'Computer Use is available on macOS and Windows.';
const NOT_INSTALLED = 'Computer Use is not installed.';

export class ComputerUseStartError extends Error {
  constructor(message: string) {
    super(`Computer Use could not start: ${message}`);
  }
}

const DRIVER_ENV = {
  CUA_DRIVER_TELEMETRY_ENABLED: 'false',
  CUA_DRIVER_RS_TELEMETRY_ENABLED: '0',
  CUA_TELEMETRY_ENABLED: 'false',
};

export function driverServerConfig(binaryPath: string, socketPath: string, platform: string): McpServerConfig {
  return normalizeMcpServerConfig({
    id: COMPUTER_USE_SERVER_ID,
    name: 'Computer Use',
    transport: 'stdio',
    command: binaryPath,
    args: platform === 'windows' ? ['mcp'] : ['mcp', '--socket', socketPath],
    env: DRIVER_ENV,
  });
}

let connected: { binaryPath: string; socketPath: string } | null = null;

/** Forgets the connection, so the next call connects again. */
export function forgetComputerUseConnection(): void {
  connected = null;
}

async function connect(): Promise<void> {
  const status = await invoke('computer_use_status');
  if (!status.supported) throw new Error(status.statusMessage || UNSUPPORTED);
  if (!status.installed || !status.binaryPath) throw new Error(status.statusMessage || NOT_INSTALLED);
  const daemon = await invoke('computer_use_start_daemon');
  const binaryPath = daemon.binaryPath ?? status.binaryPath;
  const socketPath = daemon.daemonSocketPath ?? status.daemonSocketPath ?? '';
  if (connected?.binaryPath === binaryPath && connected.socketPath === socketPath) return;
  await invoke('mcp_connect', { config: driverServerConfig(binaryPath, socketPath, daemon.platform) });
  connected = { binaryPath, socketPath };
}

/** Fails with "Computer Use could not start: …" unless the driver is running and connected. */
export async function connectComputerUse(): Promise<void> {
  try {
    await connect();
  } catch (error) {
    throw new ComputerUseStartError(errorMessage(error));
  }
}
