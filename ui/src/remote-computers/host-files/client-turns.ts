// Work that runs one task at a time for each client: the others wait their turn, a client has at
// most `limit` tasks open, and those still waiting are let go when the client goes away.

interface Waiting {
  run(): Promise<void>;
  letGo(): void;
}

export class ClientTurns {
  private readonly queues = new Map<string, Waiting[]>();

  constructor(private readonly limit: number) {}

  /**
   * Runs `task` in the client's turn and settles with it, or without running it when the client
   * goes away first; null when the client already has `limit` tasks open.
   */
  offer(clientId: string, task: () => Promise<void>): Promise<void> | null {
    const queue = this.queues.get(clientId) ?? [];
    if (queue.length >= this.limit) return null;
    this.queues.set(clientId, queue);
    return new Promise<void>((resolve, reject) => {
      queue.push({ run: () => task().then(resolve, reject), letGo: resolve });
      if (queue.length === 1) void this.drain(clientId, queue);
    });
  }

  /** Lets the client's waiting tasks go; the running one ends by itself. */
  letGo(clientId: string): void {
    for (const waiting of this.queues.get(clientId)?.splice(1) ?? []) waiting.letGo();
  }

  private async drain(clientId: string, queue: Waiting[]): Promise<void> {
    while (queue.length > 0) {
      await queue[0]!.run();
      queue.shift();
    }
    this.queues.delete(clientId);
  }
}
