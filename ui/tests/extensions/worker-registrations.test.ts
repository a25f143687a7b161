// Run-time registrations made by extension code running in real module workers: the worker script
// the window builds runs in a Node worker thread, with `self` and its message channel mapped onto
// the thread's port.
import { Worker } from 'node:worker_threads';
import { afterEach, describe, expect, it } from 'vitest';
import type { TriggerServices } from '../../src/extensions/runtime/host-context';
import { RuntimeRegistrations } from '../../src/extensions/runtime/registrations';
import { ExtensionRuntimeInstance, type RuntimeWorker } from '../../src/extensions/runtime/runtime-instance';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import type { GrantState } from '../../src/extensions/registry/records';
import { listExtensionTriggerProviders, registerExtensionTriggerProvider } from '../../src/triggers/providers';
import { MemoryContext, recordWith, text } from './runtime-support';

const DATA_PREFIX = 'data:text/javascript;base64,';
const dataUrl = (source: string) => DATA_PREFIX + Buffer.from(source).toString('base64');

// What a browser worker has and a worker thread lacks: `self`, its postMessage and message events.
const WORKER_GLOBALS = `import { parentPort } from 'node:worker_threads';
globalThis.self = globalThis;
globalThis.postMessage = (message) => parentPort.postMessage(message);
globalThis.addEventListener = (type, listener) => {
  if (type === 'message') parentPort.on('message', (data) => listener({ data }));
};
`;

const threads: Worker[] = [];

function threadWorker(scriptUrl: string): RuntimeWorker {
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

const PROVIDER_SERVICES: TriggerServices = {
  registerProvider: registerExtensionTriggerProvider,
  emit: async () => ({ accepted: false }),
  setHealth: async () => {},
  listSubscriptions: async () => [],
};

// Registers on request and keeps each undo function; `unregister` tries an id it was not given.
const REGISTERING_MAIN = `
const undos = new Map();
const requests = {
  command: (vesk) => vesk.commands.register({ id: 'tidy', command: 'tidy', title: 'Tidy' }),
  task: (vesk) => vesk.tasks.register({ id: 'tidy', name: 'Tidy notes', taskType: 'extension', command: 'tidy' }),
  provider: (vesk) => vesk.triggers.registerProvider({
    id: 'mail', name: 'Mail',
    triggers: [{ id: 'new', name: 'New mail', delivery: ['polling'], configSchema: { type: 'object' }, eventSchema: { type: 'object' } }],
  }),
};
export function activate(vesk) {
  return {
    async run(command, arg) {
      if (command === 'register') {
        const undo = await requests[arg](vesk);
        undos.set(arg, undo);
        return typeof undo;
      }
      if (command === 'undo') return undos.get(arg)();
      if (command === 'unregister') return vesk.ui.unregister(arg);
    },
  };
}
`;

const GRANTS: Record<string, GrantState> = {
  'commands.provide': 'granted',
  'tasks.provide': 'granted',
  'triggers.provide': 'granted',
};

async function start(registry: RuntimeRegistrations, id: string) {
  const record = recordWith(GRANTS, { id, name: id });
  const instance = await ExtensionRuntimeInstance.start({
    record,
    files: [{ path: 'main.js', bytes: text(REGISTERING_MAIN) }],
    context: Object.assign(new MemoryContext(record), { triggers: PROVIDER_SERVICES }),
    registry,
    createWorker: threadWorker,
    createUrl: dataUrl,
    revokeUrl: () => {},
  });
  return { record, instance };
}

type Kind = 'command' | 'task' | 'provider';

describe('registrations from a real extension worker', () => {
  const registered: Record<Kind, (registry: RuntimeRegistrations, owner: Awaited<ReturnType<typeof start>>) => string[]> = {
    command: (registry, { record }) => registry.apply([record])[0]!.manifest.contributes.commands.map((entry) => entry.id),
    task: (registry, { record }) => registry.apply([record])[0]!.manifest.contributes.tasks.map((entry) => entry.id),
    provider: (_registry, { record }) => listExtensionTriggerProviders([record]).map((provider) => provider.id),
  };

  it.each(['command', 'task', 'provider'] as const)(
    'a %s registration answers an undo function that removes it, and another extension cannot undo it',
    async (kind) => {
      const registry = new RuntimeRegistrations();
      const owner = await start(registry, `com.example.owner-${kind}`);
      const other = await start(registry, `com.example.other-${kind}`);
      const present = () => registered[kind](registry, owner);

      expect(await owner.instance.run('register', [kind])).toBe('function');
      expect(present()).toEqual([kind === 'provider' ? 'mail' : 'tidy']);

      // Ids are counted per window, so the other extension can guess them; they stay the owner's.
      for (let counter = 1; counter <= 3; counter += 1) {
        expect(await other.instance.run('unregister', [`disposable:${counter}`])).toEqual({ removed: false });
      }
      expect(present()).toHaveLength(1);

      expect(await owner.instance.run('undo', [kind])).toEqual({ removed: true });
      expect(present()).toEqual([]);
      expect(await owner.instance.run('undo', [kind])).toEqual({ removed: false });
    },
  );

  it('a stopped runtime takes every registration with it', async () => {
    const registry = new RuntimeRegistrations();
    const owner = await start(registry, 'com.example.stopping');
    for (const kind of ['command', 'task', 'provider'] as const) await owner.instance.run('register', [kind]);
    owner.instance.dispose();
    for (const kind of ['command', 'task', 'provider'] as const) expect(registered[kind](registry, owner)).toEqual([]);
  });
});
