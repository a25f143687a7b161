/** A failure of a remote computer connection: a stable code and the sentence the user sees. */
export class RemoteComputerError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = 'RemoteComputerError';
  }
}
