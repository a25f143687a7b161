// In-order delivery of one session's received boxes: earlier sequences are ignored, later ones
// wait (at most `REORDER_WAIT_MS` for the gap to fill, and at most `MAX_WAITING_BOXES` of them in
// `MAX_WAITING_BYTES`) and are opened once the gap is filled.
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { openBox, type SecureBox } from './secure-session';

export const REORDER_WAIT_MS = 10_000;
export const MAX_WAITING_BOXES = 256;
export const MAX_WAITING_BYTES = 8 * 1024 * 1024;

export type ReceiveFailure = 'unopenable' | 'lost';

const sizeOf = (box: SecureBox | undefined) =>
  box ? box.algorithm.length + box.sessionId.length + box.nonce.length + box.ciphertext.length : 0;

export class BoxReceiver {
  private expected = 0;
  private readonly pending = new Map<number, SecureBox>();
  private pendingBytes = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private failed = false;

  constructor(
    private readonly key: Uint8Array,
    private readonly sessionId: string,
    private readonly deliver: (envelope: RemoteEnvelope) => void,
    private readonly fail: (reason: ReceiveFailure) => void,
  ) {}

  receive(box: SecureBox): void {
    if (this.failed || box.sessionId !== this.sessionId || box.seq < this.expected) return;
    if (box.seq > this.expected) {
      this.hold(box);
      return;
    }
    let next: SecureBox | undefined = box;
    while (next) {
      let envelope: RemoteEnvelope;
      try {
        envelope = openBox(this.key, next);
      } catch {
        this.end('unopenable');
        return;
      }
      this.take(this.expected);
      this.expected += 1;
      this.deliver(envelope);
      if (this.failed) return;
      next = this.pending.get(this.expected);
    }
    if (this.pending.size === 0) this.stopTimer();
  }

  dispose(): void {
    this.failed = true;
    this.stopTimer();
    this.pending.clear();
    this.pendingBytes = 0;
  }

  /** Keeps a box for later; beyond the limits the session has lost too much to go on. */
  private hold(box: SecureBox): void {
    const replaced = this.pending.get(box.seq);
    const bytes = this.pendingBytes - sizeOf(replaced) + sizeOf(box);
    if ((!replaced && this.pending.size >= MAX_WAITING_BOXES) || bytes > MAX_WAITING_BYTES) {
      this.end('lost');
      return;
    }
    this.pending.set(box.seq, box);
    this.pendingBytes = bytes;
    this.timer ??= setTimeout(() => this.end('lost'), REORDER_WAIT_MS);
  }

  private take(seq: number): void {
    this.pendingBytes -= sizeOf(this.pending.get(seq));
    this.pending.delete(seq);
  }

  private end(reason: ReceiveFailure): void {
    this.dispose();
    this.fail(reason);
  }

  private stopTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
