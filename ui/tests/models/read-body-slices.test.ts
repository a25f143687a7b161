// A streamed body that arrives faster than the page handles it is fed to the parser in slices
// that leave room for the window.
import { describe, expect, it } from 'vitest';
import { createSseParser } from '../../src/models/adapters/stream-parsers';
import { readBody } from '../../src/models/adapters/transport';
import { ModelRequestWatchdog } from '../../src/models/adapters/watchdog';

function spin(ms: number) {
  const until = performance.now() + ms;
  while (performance.now() < until) {
    // Stands for the work each event causes.
  }
}

describe('reading a streamed body', () => {
  const count = 4000;
  const event = 'data: {"n":1}\n\n';
  it.each([
    ['one large read', [event.repeat(count)]],
    ['many small reads already queued', Array.from({ length: count }, () => event)],
  ])('lets timers run while feeding %s, and still hands out every event once', async (_, reads) => {
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const read of reads) controller.enqueue(new TextEncoder().encode(read));
        controller.close();
      },
    });
    let seen = 0;
    let seenWhenTimerRan = -1;
    const parser = createSseParser(() => {
      seen += 1;
      spin(0.02);
    });
    const watchdog = new ModelRequestWatchdog({ baseUrl: 'http://127.0.0.1:1' });
    setTimeout(() => (seenWhenTimerRan = seen), 0);
    try {
      await readBody(body, watchdog, parser);
    } finally {
      watchdog.dispose();
    }
    expect(seen).toBe(count);
    expect(seenWhenTimerRan).toBeGreaterThan(0);
    expect(seenWhenTimerRan).toBeLessThan(count);
  });
});

describe("reading a body past its stream's last piece", () => {
  it('answers once [DONE] is read, and reads the rest of the body meanwhile', async () => {
    const encoder = new TextEncoder();
    let endBody: () => void = () => undefined;
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode('data: {"n":1}\n\ndata: [DONE]\n\n'));
        endBody = () => controller.close();
      },
    });
    const seen: unknown[] = [];
    const watchdog = new ModelRequestWatchdog({ baseUrl: 'http://127.0.0.1:1' });
    try {
      // The body has not ended: the read answers anyway.
      await readBody(body, watchdog, createSseParser((data) => seen.push(data)));
    } finally {
      watchdog.dispose();
    }
    expect(seen).toEqual([{ n: 1 }]);
    // Still read, to its end, which then lets the body go.
    expect(body.locked).toBe(true);
    endBody();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(body.locked).toBe(false);
  });
});
