// Saves the draft of a streaming answer: 600 ms after the last text change, at once after tool
// events, one write after another.
import type { TurnDraftPayload } from './display-messages';

export const DRAFT_DELAY_MS = 600;

export interface DraftStore {
  save(id: string, conversationId: string, payload: TurnDraftPayload): Promise<void>;
  remove(id: string): Promise<void>;
}

export class DraftWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private tail: Promise<void> = Promise.resolve();
  private closed = false;

  constructor(
    private readonly store: DraftStore,
    private readonly conversationId: string,
    private readonly draft: () => TurnDraftPayload | null,
    private readonly onFailure: (error: unknown) => void,
  ) {}

  /** After a text or reasoning change. */
  later(): void {
    if (this.closed || this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.now();
    }, DRAFT_DELAY_MS);
  }

  /** After a tool event, or when the turn failed. */
  now(): Promise<void> {
    this.cancelTimer();
    const payload = this.draft();
    if (this.closed || !payload) return this.tail;
    this.tail = this.tail
      .then(() => this.store.save(payload.assistantMessageId, this.conversationId, payload))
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
    this.timer = null;
  }
}
