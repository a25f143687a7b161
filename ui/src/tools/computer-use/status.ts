// What the backend reports of the outside computer-use driver on this machine.
export interface ComputerUseStatus {
  supported: boolean;
  platform: string;
  installed: boolean;
  managed: boolean;
  installPath: string | null;
  binaryPath: string | null;
  appPath: string | null;
  daemonSocketPath: string | null;
  version: string | null;
  statusMessage: string | null;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    computer_use_status: { args: NoArgs; result: ComputerUseStatus };
    computer_use_start_daemon: { args: NoArgs; result: ComputerUseStatus };
  }
}
