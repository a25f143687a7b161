// A task that runs at most once per interval: at once when it has not run for a whole interval,
// otherwise at the end of the interval.

export class Throttle {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRun = Number.NEGATIVE_INFINITY;
  private stopped = false;

  constructor(
    private readonly run: () => void,
    private readonly intervalMs: number,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  schedule(): void {
    if (this.stopped || this.timer !== null) return;
    const wait = this.lastRun + this.intervalMs - this.clock();
    if (wait <= 0) {
      this.execute();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.execute();
    }, wait);
  }

  /** Runs the task now, dropping a scheduled run. */
  now(): void {
    this.cancel();
    if (!this.stopped) this.execute();
  }

  /** Drops a scheduled run; later calls do nothing. */
  stop(): void {
    this.cancel();
    this.stopped = true;
  }

  private execute(): void {
    this.lastRun = this.clock();
    this.run();
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
