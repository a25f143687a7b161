// Generations of the loads of one conversation: a newer load makes the running ones stale.

export class LoadGenerations {
  private readonly latest = new Map<string, number>();

  /** Makes every running load of the conversation stale; the generation of one starting now. */
  supersede(conversationId: string): number {
    const generation = (this.latest.get(conversationId) ?? 0) + 1;
    this.latest.set(conversationId, generation);
    return generation;
  }

  isLatest(conversationId: string, generation: number): boolean {
    return this.latest.get(conversationId) === generation;
  }
}
