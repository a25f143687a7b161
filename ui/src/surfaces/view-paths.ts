// The host paths a custom view may call: the facade's operations without the registering calls,
// the trigger and semantic search families and a few worker-only paths.
import { FACADE_FAMILIES } from '../extensions';

const WORKER_ONLY_FAMILIES = new Set(['triggers', 'semanticSearch']);
const WORKER_ONLY_PATHS = new Set([
  'messages.fetchHistory',
  'models.classifyLocalText',
  'platform.getKeyboardShortcut',
  'runtime.loadModule',
  'ui.unregister',
]);

export const VIEW_FAMILIES: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  Object.entries(FACADE_FAMILIES)
    .filter(([family]) => !WORKER_ONLY_FAMILIES.has(family))
    .map(([family, operations]) => [
      family,
      operations.filter((operation) => !operation.startsWith('register') && !WORKER_ONLY_PATHS.has(`${family}.${operation}`)),
    ]),
);

const VIEW_PATHS: ReadonlySet<string> = new Set(
  Object.entries(VIEW_FAMILIES).flatMap(([family, operations]) => operations.map((operation) => `${family}.${operation}`)),
);

/** The platform's own report of a facility the view reached for. */
export const REFUSAL_PATH = 'diagnostics.refused';

/** Model streams, which the facade opens with a handler of the view's own. */
const STREAM_PATHS: ReadonlySet<string> = new Set(['models.stream', 'models.streamSideReply', 'models.stream.cancel']);

export const viewMayCall = (path: string) => VIEW_PATHS.has(path) || STREAM_PATHS.has(path) || path === REFUSAL_PATH;
