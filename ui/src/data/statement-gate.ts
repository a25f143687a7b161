/**
 * Lets the sync transport pause every interface statement: a pause waits for the statements in
 * flight, and statements begun while a pause is held wait until the last holder ends it.
 */
export class StatementGate {
  private inFlight = 0;
  private pauseHolders = 0;
  private resumeWaiters: (() => void)[] = [];
  private drainWaiters: (() => void)[] = [];

  get paused(): boolean {
    return this.pauseHolders > 0;
  }

  /** Resolves once no pause is held; one may have begun again by the time its waiter runs. */
  async resumed(): Promise<void> {
    while (this.pauseHolders > 0) {
      await new Promise<void>((resolve) => this.resumeWaiters.push(resolve));
    }
  }

  async run<T>(statement: () => Promise<T>): Promise<T> {
    // Checked again in the step that counts the statement in, so no pause begins between; and no
    // await while open: the statement starts before run returns.
    while (this.pauseHolders > 0) await this.resumed();
    this.inFlight += 1;
    try {
      return await statement();
    } finally {
      this.inFlight -= 1;
      if (this.inFlight === 0) wake(this.drainWaiters);
    }
  }

  /** Resolves once no statement is in flight; from then on new statements wait. */
  async beginPause(): Promise<void> {
    this.pauseHolders += 1;
    while (this.inFlight > 0) {
      await new Promise<void>((resolve) => this.drainWaiters.push(resolve));
    }
  }

  endPause(): void {
    if (this.pauseHolders === 0) return;
    this.pauseHolders -= 1;
    if (this.pauseHolders === 0) wake(this.resumeWaiters);
  }
}

function wake(waiters: (() => void)[]): void {
  for (const resolve of waiters.splice(0)) resolve();
}
