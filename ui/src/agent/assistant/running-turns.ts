// The sends still running for each conversation, so that others can wait until they have ended.

export class RunningTurns {
  private readonly running = new Map<string, Set<Promise<unknown>>>();

  /** Lists the send until it settles; answers it, settling once it is no longer listed. */
  track<T>(conversationId: string, send: Promise<T>): Promise<T> {
    const sends = this.running.get(conversationId) ?? new Set<Promise<unknown>>();
    this.running.set(conversationId, sends);
    const tracked = send.finally(() => {
      sends.delete(tracked);
      if (sends.size === 0) this.running.delete(conversationId);
    });
    sends.add(tracked);
    return tracked;
  }

  has(conversationId: string): boolean {
    return this.running.has(conversationId);
  }

  /** Settles once every send listed now has ended. */
  async ended(conversationId: string): Promise<void> {
    await Promise.allSettled([...(this.running.get(conversationId) ?? [])]);
  }
}
