// The worker script the window builds, run in a Node worker thread with `self` and its message
// channel mapped onto the thread's port; the threads end after each test.
import { Worker } from 'node:worker_threads';
import { afterEach } from 'vitest';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import type { RuntimeWorker } from '../../src/extensions/runtime/runtime-instance';

const DATA_PREFIX = 'data:text/javascript;base64,';
export const dataUrl = (source: string) => DATA_PREFIX + Buffer.from(source).toString('base64');

// What a browser worker has and a worker thread lacks: `self`, its postMessage and message events.
const WORKER_GLOBALS = `import { parentPort } from 'node:worker_threads';
globalThis.self = globalThis;
globalThis.postMessage = (message) => parentPort.postMessage(message);
globalThis.addEventListener = (type, listener) => {
  if (type === 'message') parentPort.on('message', (data) => listener({ data }));
};
`;

const threads: Worker[] = [];

export function threadWorker(scriptUrl: string): RuntimeWorker {
  const script = Buffer.from(scriptUrl.slice(DATA_PREFIX.length), 'base64').toString();
  const thread = new Worker(new URL(dataUrl(WORKER_GLOBALS + script)));
  threads.push(thread);
  const worker: RuntimeWorker = {
    onmessage: null,
    onerror: null,
    postMessage: (message: HostToWorker) => thread.postMessage(message),
    terminate: () => void thread.terminate(),
  };
  thread.on('message', (data) => worker.onmessage?.({ data } as MessageEvent));
  thread.on('error', (error) => worker.onerror?.({ message: error.message, preventDefault() {} } as ErrorEvent));
  return worker;
}

afterEach(async () => {
  await Promise.all(threads.splice(0).map((thread) => thread.terminate()));
});

