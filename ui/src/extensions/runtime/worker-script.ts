// The script an extension's module worker runs: it removes every ambient way out of the worker,
// keeps the one channel to the host for itself, builds the frozen `vesk` facade and activates the
// package's entry module.
import { FACADE_FAMILIES, REGISTERING_PATHS } from './facade-families';
import { EXTENSION_ERROR_CODES } from '../../extension-records/errors';
import {
  HOST_CALL_TIMEOUT_MS,
  LONG_HOST_CALL_PATHS,
  LONG_HOST_CALL_TIMEOUT_MS,
  MAX_IN_FLIGHT_HOST_CALLS,
  MAX_QUEUED_HOST_CALLS,
} from './limits';

/** Facilities a worker could use to reach the network, storage, other workers or the page. */
export const REFUSED_GLOBALS = [
  'fetch',
  'WebSocket',
  'XMLHttpRequest',
  'EventSource',
  'Worker',
  'SharedWorker',
  'importScripts',
  'indexedDB',
  'caches',
  'localStorage',
  'sessionStorage',
  'BroadcastChannel',
  'WebTransport',
  'postMessage',
  '__TARN_IPC__',
] as const;

/** Navigator members that open storage or service workers. */
export const REFUSED_NAVIGATOR = ['storage', 'serviceWorker'] as const;

function prelude(): string {
  return `
const refusedGlobals = ${JSON.stringify(REFUSED_GLOBALS)};
const refusedNavigator = ${JSON.stringify(REFUSED_NAVIGATOR)};
const post = self.postMessage.bind(self);
const listen = self.addEventListener.bind(self);
const reportRefusal = (name) => { hostCall('diagnostics.refused', [name]).catch(() => {}); };
const refusal = (name) => {
  reportRefusal(name);
  return new Error(name + ' is not available to Vesk Tarn extensions.');
};
function seal(owner, name, label) {
  for (let object = owner; object; object = Object.getPrototypeOf(object)) {
    if (Object.prototype.hasOwnProperty.call(object, name)) {
      try { delete object[name]; } catch {}
    }
  }
  const get = () => { throw refusal(label); };
  try {
    Object.defineProperty(owner, name, { get, set: get, configurable: false, enumerable: false });
  } catch {
    try { owner[name] = undefined; } catch {}
  }
}
for (const name of refusedGlobals) seal(self, name, name);
for (const name of refusedNavigator) seal(self.navigator, name, 'navigator.' + name);
`;
}

function hostCallLayer(): string {
  return `
const longTimeout = ${LONG_HOST_CALL_TIMEOUT_MS};
const longPaths = new Set(${JSON.stringify(LONG_HOST_CALL_PATHS)});
const timeoutFor = (path) => (path.startsWith('ui.open') || longPaths.has(path) ? longTimeout : ${HOST_CALL_TIMEOUT_MS});
const knownCodes = new Set(${JSON.stringify(EXTENSION_ERROR_CODES)});
class ExtensionApiError extends Error {
  constructor(code, message, details) { super(message); this.name = 'ExtensionApiError'; this.code = code; if (details) this.details = details; }
}
const serializeError = (error) => error instanceof Error
  ? { name: error.name, message: error.message, ...(typeof error.code === 'string' ? { code: error.code } : {}), ...(error.details ? { details: error.details } : {}) }
  : { name: 'Error', message: String(error) };
const deserializeError = (raw) => {
  const message = raw && typeof raw.message === 'string' ? raw.message : 'Extension host call failed.';
  if (raw && knownCodes.has(raw.code)) return new ExtensionApiError(raw.code, message, raw.details);
  const error = new Error(message);
  if (raw && typeof raw.name === 'string') error.name = raw.name;
  return error;
};
const pending = new Map();
const waiting = [];
let inFlight = 0;
let hostCounter = 0;
function pump() {
  while (inFlight < ${MAX_IN_FLIGHT_HOST_CALLS} && waiting.length > 0) {
    const call = waiting.shift();
    const id = 'host:' + (++hostCounter);
    const timeoutMs = timeoutFor(call.path);
    try {
      post({ type: 'host-call', id, path: call.path, args: call.args });
    } catch {
      call.reject(new ExtensionApiError('INVALID_ARGUMENT', 'Extension host call argument must be JSON.', { path: call.path }));
      continue;
    }
    inFlight += 1;
    const timer = setTimeout(() => {
      settle(id, () => call.reject(new ExtensionApiError('TIMEOUT', 'Extension host call timed out.', { path: call.path, timeoutMs })));
    }, timeoutMs);
    pending.set(id, { call, timer });
  }
}
function settle(id, action) {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  clearTimeout(entry.timer);
  inFlight -= 1;
  action(entry.call);
  pump();
}
function hostCall(path, args) {
  if (waiting.length >= ${MAX_QUEUED_HOST_CALLS}) {
    return Promise.reject(new ExtensionApiError('RATE_LIMITED', 'Too many extension host calls are waiting.', { path, limit: ${MAX_QUEUED_HOST_CALLS} }));
  }
  return new Promise((resolve, reject) => {
    waiting.push({ path, args, resolve, reject });
    pump();
  });
}
`;
}

/**
 * Model streams on the extension's side, shared by workers and custom views. `acknowledge` is the
 * statement (with `streamId` in scope) that tells the host an event was handled.
 */
export function modelStreamLayer(acknowledge: string): string {
  return `
const modelStreams = new Map();
let modelStreamCounter = 0;
// Events of one stream reach its handler in order, one at a time; each is acknowledged once the
// handler is done with it, which is what lets the host send more.
function openModelStream(path, request, handler) {
  if (handler !== undefined && typeof handler !== 'function') {
    return Promise.reject(new ExtensionApiError('INVALID_ARGUMENT', 'Model stream handlers must be functions.'));
  }
  const streamId = 'model:' + (++modelStreamCounter);
  const entry = { handler, chain: Promise.resolve() };
  modelStreams.set(streamId, entry);
  const result = hostCall(path, [request, { streamId }]).then(
    async (value) => { await entry.chain; return value; },
    async (error) => { await entry.chain; throw error; },
  ).finally(() => modelStreams.delete(streamId));
  return Object.assign(result, { streamId, cancel: () => hostCall('models.stream.cancel', [streamId]) });
}
function receiveModelStreamEvent(streamId, event) {
  const entry = modelStreams.get(streamId);
  const acknowledge = () => { ${acknowledge}; };
  if (!entry) { acknowledge(); return; }
  entry.chain = entry.chain
    .then(() => (entry.handler ? entry.handler(event) : undefined))
    .catch(() => {})
    .then(acknowledge);
}
`;
}

function facade(): string {
  return `
const families = ${JSON.stringify(FACADE_FAMILIES)};
const registering = new Set(${JSON.stringify(REGISTERING_PATHS)});
const subscriptions = new Map();
let subscriptionCounter = 0;
function announceSubscriptions() {
  const all = [...subscriptions.values()];
  const union = all.length === 0 ? { active: false }
    : all.some((entry) => !entry.types) ? { active: true }
    : { active: true, types: [...new Set(all.flatMap((entry) => entry.types))].sort() };
  return hostCall('events.setSubscriptions', [union]);
}
const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const VERSION_FIELD = /^[A-Za-z0-9_:-]{1,64}$/;
async function migrateStorage(family, options) {
  const input = isRecord(options) ? options : {};
  const scope = family.slice('storage.'.length);
  const key = input.key;
  const target = input.version ?? input.targetVersion;
  if (typeof target !== 'number' || !Number.isFinite(target) || target < 1) {
    throw new ExtensionApiError('INVALID_ARGUMENT', 'Storage migrations need a positive version.', { field: 'version' });
  }
  const versionField = input.versionField ?? 'schemaVersion';
  if (typeof versionField !== 'string' || !VERSION_FIELD.test(versionField) || ['__proto__', 'prototype', 'constructor'].includes(versionField)) {
    throw new ExtensionApiError('INVALID_ARGUMENT', 'Storage migration version fields must be 1 to 64 letters, numbers, underscores, colons, or hyphens.', { field: 'versionField' });
  }
  const defaults = isRecord(input.defaults) ? input.defaults : {};
  const stored = await hostCall(family + '.get', [key]);
  const previous = isRecord(stored) && typeof stored[versionField] === 'number' ? stored[versionField] : null;
  if (previous !== null && previous >= target) {
    return { key, scope, version: previous, targetVersion: target, previousVersion: previous, migrated: false, value: stored };
  }
  let draft = { ...defaults, ...(isRecord(stored) ? stored : {}) };
  if (typeof input.migrate === 'function') {
    const replaced = await input.migrate(draft, { key, scope, fromVersion: previous, toVersion: target, versionField, isNew: stored === undefined || stored === null });
    if (isRecord(replaced)) draft = { ...defaults, ...replaced };
  }
  draft[versionField] = target;
  await hostCall(family + '.set', [key, draft]);
  return { key, scope, version: target, targetVersion: target, previousVersion: previous, migrated: true, value: draft };
}
async function runJob(request, handler) {
  if (typeof handler !== 'function') throw new ExtensionApiError('INVALID_ARGUMENT', 'Extension job runs need a handler.');
  const job = await hostCall('jobs.start', [{ cancellable: true, ...(isRecord(request) ? request : {}) }]);
  const id = job.id;
  let completed = job.completedSteps ?? 0;
  const isCancellationRequested = () => hostCall('jobs.isCancellationRequested', [id]);
  const controller = Object.freeze({
    job,
    getSnapshot: () => hostCall('jobs.get', [id]),
    update: (patch) => hostCall('jobs.update', [id, patch]),
    step: (change) => {
      completed += 1;
      const patch = typeof change === 'string' ? { detail: change } : isRecord(change) ? change : {};
      return hostCall('jobs.update', [id, { completedSteps: completed, ...patch }]);
    },
    isCancellationRequested,
    throwIfCancellationRequested: async () => {
      if (await isCancellationRequested()) throw new ExtensionApiError('CANCELLED', 'Extension job was cancelled.');
    },
    cancel: (reason) => hostCall('jobs.cancel', [id, { reason }]),
  });
  let value;
  try {
    value = await handler(controller);
  } catch (error) {
    const snapshot = await hostCall('jobs.get', [id]).catch(() => null);
    const cancelled = error && error.code === 'CANCELLED';
    if (snapshot && snapshot.state === 'running') {
      await (cancelled
        ? hostCall('jobs.cancel', [id, { reason: error.message }])
        : hostCall('jobs.fail', [id, { message: String(error && error.message ? error.message : error) }]));
    }
    if (cancelled) return hostCall('jobs.get', [id]);
    throw error;
  }
  const snapshot = await hostCall('jobs.get', [id]);
  return snapshot && snapshot.state === 'running' ? hostCall('jobs.finish', [id, { result: value }]) : snapshot;
}
function group(name) {
  const operations = {};
  for (const operation of families[name]) {
    const path = name + '.' + operation;
    operations[operation] = registering.has(path)
      ? async (...args) => {
          const { id } = await hostCall(path, args);
          return () => hostCall('ui.unregister', [id]);
        }
      : (...args) => hostCall(path, args);
  }
  if (name === 'models') {
    operations.stream = (request, handler) => openModelStream('models.stream', request, handler);
    operations.streamSideReply = (request, handler) => openModelStream('models.streamSideReply', request, handler);
  }
  if (name.startsWith('storage.')) operations.migrate = (options) => migrateStorage(name, options);
  if (name === 'jobs') operations.run = runJob;
  if (name === 'events') {
    operations.subscribe = async (handler, options) => {
      if (typeof handler !== 'function') throw new ExtensionApiError('INVALID_ARGUMENT', 'Event subscriptions need a handler.');
      const types = Array.isArray(options?.types) ? options.types.filter((type) => typeof type === 'string').slice(0, 50) : null;
      const id = 'event:' + (++subscriptionCounter);
      subscriptions.set(id, { handler, types: types && types.length > 0 ? types : null });
      await announceSubscriptions();
      return () => { subscriptions.delete(id); return announceSubscriptions(); };
    };
  }
  return Object.freeze(operations);
}
const root = {};
const groups = new Map();
const lazy = (owner, key, path) => Object.defineProperty(owner, key, {
  enumerable: true,
  get() { if (!groups.has(path)) groups.set(path, group(path)); return groups.get(path); },
});
const storage = {};
for (const name of Object.keys(families)) {
  if (name.startsWith('storage.')) lazy(storage, name.slice('storage.'.length), name);
  else lazy(root, name, name);
}
root.storage = Object.freeze(storage);
const vesk = Object.freeze(root);
`;
}

function loaderAndTail(entryUrl: string): string {
  return `
const loadedModules = new Map();
Object.defineProperty(self, '__veskLoadRuntimeModule', {
  value: async (modulePath, specifier) => {
    if (typeof modulePath !== 'string' || typeof specifier !== 'string') {
      throw new ExtensionApiError('INVALID_ARGUMENT', 'Extension runtime module imports need literal module paths.');
    }
    const key = modulePath + '\\n' + specifier;
    if (!loadedModules.has(key)) {
      const answer = await hostCall('runtime.loadModule', [{ modulePath, specifier }]);
      if (!answer || typeof answer.url !== 'string') throw new ExtensionApiError('UNAVAILABLE', 'Extension runtime module could not be loaded.');
      loadedModules.set(key, answer.url);
    }
    return import(loadedModules.get(key));
  },
  writable: false,
  enumerable: false,
  configurable: false,
});
let runtimeObject;
async function answer(id, ok, fail, work) {
  try { post({ type: ok, id, value: await work() }); }
  catch (error) { post({ type: fail, id, error: serializeError(error) }); }
}
listen('message', (message) => {
  const data = message.data;
  if (!data || typeof data.type !== 'string') return;
  switch (data.type) {
    case 'host-result': settle(data.id, (call) => call.resolve(data.value)); break;
    case 'host-error': settle(data.id, (call) => call.reject(deserializeError(data.error))); break;
    case 'run-command':
      answer(data.id, 'runtime-result', 'runtime-error', () =>
        typeof runtimeObject?.run === 'function' ? runtimeObject.run(data.command, ...(data.args ?? [])) : undefined);
      break;
    case 'run-lifecycle':
      answer(data.id, 'lifecycle-result', 'lifecycle-error', () =>
        typeof runtimeObject?.[data.name] === 'function' ? runtimeObject[data.name](data.event, vesk) : undefined);
      break;
    case 'model-stream-event':
      receiveModelStreamEvent(data.streamId, data.event);
      break;
    case 'event':
      for (const entry of subscriptions.values()) {
        if (entry.types && !entry.types.includes(data.event?.type)) continue;
        Promise.resolve().then(() => entry.handler(data.event)).catch(() => {});
      }
      break;
    case 'dispose':
      try { Promise.resolve(runtimeObject?.dispose?.()).catch(() => {}); } catch {}
      break;
  }
});
(async () => {
  try {
    const entry = await import(${JSON.stringify(entryUrl)});
    if (typeof entry.activate !== 'function') throw new Error('Extension entry must export an activate(vesk) function.');
    runtimeObject = (await entry.activate(vesk)) ?? undefined;
    post({ type: 'activated' });
  } catch (error) {
    post({ type: 'activation-error', error: serializeError(error) });
  }
})();
`;
}

/** The whole worker script for an entry module already turned into a URL. */
export function buildWorkerScript(entryUrl: string): string {
  return ['"use strict";', prelude(), hostCallLayer(), modelStreamLayer("post({ type: 'model-stream-ack', streamId })"), facade(), loaderAndTail(entryUrl)].join('\n');
}
