// At most three helpers run at once. Queued cards start by themselves when a slot is free and an
// executor is set; a tool's helper that finds no free slot waits its turn as a queued card.
import { matchPreset } from './presets';
import type { MissionStore } from './mission-store';
import type { TaskCard, TaskForcePreset } from './types';

export const MAX_RUNNING_HELPERS = 3;

/** Runs the helper of a card the queue has just started. */
export type QueueExecutor = (card: TaskCard, preset: TaskForcePreset) => Promise<unknown>;

export class WaitCancelled extends Error {}

const cardKey = (card: TaskCard) => `${card.missionId}:${card.id}`;

export class HelperQueue {
  private executor: QueueExecutor | null = null;
  private running = 0;
  private readonly started = new Set<string>();
  private readonly waiting: (() => void)[] = [];
  private looking = false;

  constructor(
    private readonly store: MissionStore,
    private readonly limit = MAX_RUNNING_HELPERS,
  ) {
    store.subscribe(() => this.wake());
  }

  runningCount(): number {
    return this.running;
  }

  hasFreeSlot(): boolean {
    return this.running < this.limit;
  }

  /** Sets or clears what runs the queued cards; a new executor starts what waits. */
  setExecutor(executor: QueueExecutor | null): void {
    this.executor = executor;
    this.wake();
  }

  /**
   * Runs `run` in a slot: at once when one is free, else once the card waiting in the backlog
   * gets one. Rejects with `WaitCancelled` when the signal aborts or the card leaves the queue
   * before that.
   */
  async runInSlot<T>(card: TaskCard | null, run: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    if (card) this.started.add(cardKey(card));
    if (this.running >= this.limit) await this.waitForSlot(card, signal);
    else this.running += 1;
    try {
      return await run();
    } finally {
      this.release();
    }
  }

  /** Starts queued cards while slots are free. */
  wake(): void {
    if (this.looking || !this.executor) return;
    this.looking = true;
    try {
      while (this.running < this.limit && this.waiting.length === 0) {
        const card = this.nextQueued();
        if (!card) break;
        this.started.add(cardKey(card));
        const presets = this.store.presets();
        const preset =
          this.store.presetById(card.ownerPresetId) ??
          matchPreset(presets, `${card.title} ${card.description}`) ??
          presets[0]!;
        this.running += 1;
        this.store.assignCard(card.missionId, card.id, preset);
        const executor = this.executor;
        void executor(this.store.card(card.missionId, card.id) ?? card, preset)
          .catch(() => undefined)
          .finally(() => this.release());
      }
    } finally {
      this.looking = false;
    }
  }

  private nextQueued(): TaskCard | undefined {
    for (const mission of this.store.snapshot().runs) {
      const card = mission.cards.find((c) => c.status === 'queued' && !this.started.has(cardKey(c)));
      if (card) return card;
    }
    return undefined;
  }

  private waitForSlot(card: TaskCard | null, signal?: AbortSignal): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let unsubscribe = () => {};
      const give = () => {
        cleanup();
        resolve();
      };
      const cancel = () => {
        cleanup();
        reject(new WaitCancelled());
      };
      const cleanup = () => {
        unsubscribe();
        signal?.removeEventListener('abort', cancel);
        const index = this.waiting.indexOf(give);
        if (index >= 0) this.waiting.splice(index, 1);
      };
      if (signal?.aborted) return cancel();
      signal?.addEventListener('abort', cancel, { once: true });
      if (card) {
        unsubscribe = this.store.subscribe(() => {
          if (this.store.card(card.missionId, card.id)?.status !== 'queued') cancel();
        });
      }
      this.waiting.push(give);
    });
  }

  /** A finished run's slot goes to the first waiting tool run, else to the queue. */
  private release(): void {
    const next = this.waiting.shift();
    if (next) {
      next();
      return;
    }
    this.running -= 1;
    this.wake();
  }
}
