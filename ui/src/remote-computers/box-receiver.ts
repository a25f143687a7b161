// In-order delivery of one session's received boxes: earlier sequences are ignored, later ones
// wait (at most `REORDER_WAIT_MS` for the gap to fill) and are opened once the gap is filled.
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { openBox, type SecureBox } from './secure-session';

export const REORDER_WAIT_MS = 10_000;

export type ReceiveFailure = 'unopenable' | 'lost';

export class BoxReceiver {
  private expected = 0;
  private readonly pending = new Map<number, SecureBox>();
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
      this.pending.set(box.seq, box);
      this.timer ??= setTimeout(() => this.end('lost'), REORDER_WAIT_MS);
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
      this.pending.delete(this.expected);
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
