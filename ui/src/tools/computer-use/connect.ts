// Connecting the outside computer-use driver at start-up, when the user turned the feature on.
// The driver must be supported and installed before anything starts. This backend runs on Linux,
// where the status always reports the platform unsupported, so every attempt ends in the start
// failure carrying the status message.
import { invoke } from '../../lib/backend';
import './status';

const UNSUPPORTED = 'Computer Use is available on macOS and Windows.';

export class ComputerUseStartError extends Error {
  constructor(message: string) {
    super(`Computer Use could not start: ${message}`);
  }
}

/** Fails with "Computer Use could not start: …" unless the driver is supported and installed. */
export async function connectComputerUse(): Promise<void> {
  const status = await invoke('computer_use_status');
  if (!status.supported || !status.installed || !status.binaryPath) {
    throw new ComputerUseStartError(status.statusMessage || UNSUPPORTED);
  }
}
