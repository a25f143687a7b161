// Saves the draft of a streaming answer: once the text has rested for 600 ms, 100 ms after the
// first tool event not yet saved (so that a quick call's start and result, and the next call of a
// fast turn, share one write), one write after another. Asks that arrive while a write waits to
// start share it: it saves the draft as it is when it starts, unless that equals the last one
// saved. A crash loses at most the last 600 ms of text and 100 ms of tool events.
import type { TurnDraftPayload } from './display-messages';

export const DRAFT_DELAY_MS = 600;
export const TOOL_DRAFT_DELAY_MS = 100;

export interface DraftStore {
  save(id: string, conversationId: string, payload: TurnDraftPayload): Promise<void>;
  remove(id: string): Promise<void>;
}

export class DraftWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private soonTimer: ReturnType<typeof setTimeout> | null = null;
  private lastChange = 0;
  private tail: Promise<void> = Promise.resolve();
  private waiting = false;
  private saved: string | null = null;
  private closed = false;

  constructor(
    private readonly store: DraftStore,
    private readonly conversationId: string,
    private readonly draft: () => TurnDraftPayload | null,
    private readonly onFailure: (error: unknown) => void,
  ) {}

  /** After a text or reasoning change; each change starts the wait again. */
  later(): void {
    if (this.closed) return;
    this.lastChange = performance.now();
    if (this.timer === null) this.wait(DRAFT_DELAY_MS);
  }

  // One timer for a whole burst of changes: when it fires early it waits out the rest.
  private wait(ms: number): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      const rest = this.lastChange + DRAFT_DELAY_MS - performance.now();
      if (rest > 0) this.wait(rest);
      else void this.now();
    }, ms);
  }

  /** After a tool event; later events before the write are saved with it. */
  soon(): void {
    if (this.closed || this.soonTimer !== null) return;
    this.soonTimer = setTimeout(() => {
      this.soonTimer = null;
      void this.now();
    }, TOOL_DRAFT_DELAY_MS);
  }

  /** When the turn failed, and at the end. */
  now(): Promise<void> {
    this.cancelTimer();
    if (this.closed || this.waiting || !this.draft()) return this.tail;
    this.waiting = true;
    this.tail = this.tail
      .then(async () => {
        this.waiting = false;
        const payload = this.draft();
        const text = payload && JSON.stringify(payload);
        if (!payload || text === this.saved) return;
        await this.store.save(payload.assistantMessageId, this.conversationId, payload);
        this.saved = text;
      })
      .catch(this.onFailure);
    return this.tail;
  }

  /** The turn's answer is stored: no more writes, and the draft goes once pending writes end. */
  async discard(assistantMessageId: string): Promise<void> {
    this.close();
    await this.tail;
    await this.store.remove(assistantMessageId);
  }

  /** Writes once more and stops. */
  async finalWrite(): Promise<void> {
    await this.now();
    this.close();
  }

  close(): void {
    this.cancelTimer();
    this.closed = true;
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.soonTimer !== null) clearTimeout(this.soonTimer);
    this.timer = null;
    this.soonTimer = null;
  }
}
