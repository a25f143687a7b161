// Which queues are being drained, and which got a new prompt meanwhile.
export class BotProcessingCoordinator {
  private readonly processingBots = new Set<string>();
  private readonly pendingSignals = new Set<string>();

  /** Marks `key` as draining; false when it already is. */
  start(key: string): boolean {
    if (this.processingBots.has(key)) return false;
    this.processingBots.add(key);
    return true;
  }

  isProcessing(key: string): boolean {
    return this.processingBots.has(key);
  }

  signal(key: string): void {
    this.pendingSignals.add(key);
  }

  /** Removes the signal of `key`; true when there was one. */
  consumeSignal(key: string): boolean {
    return this.pendingSignals.delete(key);
  }

  /** Ends the drain of `key`; true when a signal was still pending. */
  finish(key: string): boolean {
    this.processingBots.delete(key);
    return this.pendingSignals.delete(key);
  }

  reset(): void {
    this.processingBots.clear();
    this.pendingSignals.clear();
  }
}
