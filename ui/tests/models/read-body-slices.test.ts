// A large streamed read is fed to the parser in slices that leave room for the window.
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
  it('lets timers run between slices of one large read, and still hands out every event once', async () => {
    const count = 4000;
    const bytes = new TextEncoder().encode('data: {"n":1}\n\n'.repeat(count));
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes);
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
