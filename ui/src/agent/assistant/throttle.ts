// A task that runs at most once per interval, or at once when asked.

export class Throttle {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(
    private readonly run: () => void,
    private readonly intervalMs: number,
  ) {}

  /** Runs the task once the interval since the last scheduling has passed. */
  schedule(): void {
    if (this.stopped || this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, this.intervalMs);
  }

  /** Runs the task now, dropping a scheduled run. */
  now(): void {
    this.cancel();
    if (!this.stopped) this.run();
  }

  /** Drops a scheduled run; later calls do nothing. */
  stop(): void {
    this.cancel();
    this.stopped = true;
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
