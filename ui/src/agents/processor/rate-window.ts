// The number of prompts one chat sender may send to agents in a sliding window.
export const SENDER_RATE_LIMIT = 10;
export const SENDER_RATE_WINDOW_MS = 60_000;

export class SenderRateWindow {
  private readonly accepted = new Map<string, number[]>();

  constructor(private readonly now: () => number = Date.now) {}

  /** Records a prompt of `sender` and answers true, or answers false when it is over the limit. */
  admit(sender: string): boolean {
    const now = this.now();
    const recent = (this.accepted.get(sender) ?? []).filter(
      (time) => now - time < SENDER_RATE_WINDOW_MS,
    );
    if (recent.length >= SENDER_RATE_LIMIT) {
      this.accepted.set(sender, recent);
      return false;
    }
    recent.push(now);
    this.accepted.set(sender, recent);
    return true;
  }
}
