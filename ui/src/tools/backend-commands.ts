// Which backend commands this backend has. Tools whose commands are missing are not offered.
import { invoke } from '../lib/backend';

/**
 * Finds out which commands the backend has from the list the backend keeps of its own commands
 * (`app_list_commands`), asked once; no command is ever called to find out. When the list
 * cannot be had, no command counts as present, and the next question asks again.
 */
export class BackendCommandProbe {
  private listed: Promise<ReadonlySet<string>> | null = null;

  isAvailable(command: string): Promise<boolean> {
    return this.availableAmong([command]).then((present) => present.has(command));
  }

  /** The subset of `commands` the backend has. */
  async availableAmong(commands: Iterable<string>): Promise<Set<string>> {
    let names: ReadonlySet<string>;
    try {
      names = await this.backendCommandNames();
    } catch {
      return new Set();
    }
    return new Set(
      [...commands].filter((command) => names.has(command)),
    );
  }

  private backendCommandNames(): Promise<ReadonlySet<string>> {
    if (!this.listed) {
      const listing = invoke('app_list_commands').then((names) => new Set(names));
      listing.catch(() => {
        if (this.listed === listing) this.listed = null;
      });
      this.listed = listing;
    }
    return this.listed;
  }
}

/** The probe of this interface session. */
export const backendCommandProbe = new BackendCommandProbe();
