// Which backend commands this backend has. Tools whose commands are missing are not offered.
import { invokeUnlisted } from '../lib/backend';
import { isMissingCommand as isMissingCommandError } from '../lib/optional-command';

export { isMissingCommandError };

/**
 * Finds out once per command whether the backend has it, by calling it with an empty argument
 * object: every tool command requires arguments, so the call is refused before anything runs.
 * Any answer other than "Command … not found" (including an argument error) means it exists.
 */
export class BackendCommandProbe {
  private readonly known = new Map<string, Promise<boolean>>();

  isAvailable(command: string): Promise<boolean> {
    let answer = this.known.get(command);
    if (!answer) {
      answer = invokeUnlisted(command, {}).then(
        () => true,
        (error: unknown) => !isMissingCommandError(error, command),
      );
      this.known.set(command, answer);
    }
    return answer;
  }

  /** The subset of `commands` the backend has. */
  async availableAmong(commands: Iterable<string>): Promise<Set<string>> {
    const unique = [...new Set(commands)];
    const answers = await Promise.all(unique.map((command) => this.isAvailable(command)));
    return new Set(unique.filter((_, index) => answers[index]));
  }

  /** Remembers that a command turned out to be missing while it was in use. */
  markMissing(command: string): void {
    this.known.set(command, Promise.resolve(false));
  }
}

/** The probe of this interface session. */
export const backendCommandProbe = new BackendCommandProbe();
