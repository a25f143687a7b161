// The document a custom view runs in: a strict content security policy, the theme, a loading
// placeholder and the module script that builds the view's facade and mounts the entry.
import { EXTENSION_ERROR_CODES } from '../extension-records/errors';
import { modelStreamLayer } from '../extensions';
import { themeCss, type ThemeSnapshot } from './theme-snapshot';
import { REFUSAL_PATH, VIEW_FAMILIES } from './view-paths';
import type { ViewModules } from './view-module';
import { FORWARDED_SHORTCUTS, isForwardedShortcut } from './view-shortcuts';

export const VIEW_CSP = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; script-src 'unsafe-inline' data: blob:;";
export const UI_SOURCE = 'vesk-extension-ui';
export const HOST_SOURCE = 'vesk-extension-host';

/** Facilities a view could use to reach the network, storage or other windows. */
export const REFUSED_VIEW_GLOBALS = [
  'fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'Worker', 'SharedWorker', 'BroadcastChannel',
  'indexedDB', 'caches', 'localStorage', 'sessionStorage', 'open', '__TARN_IPC__',
] as const;

export interface FrameSetup {
  surfaceId: string;
  requestId: string;
  title: string;
  extension: { id: string; name: string };
  context: Record<string, unknown>;
  theme: ThemeSnapshot;
  modules: ViewModules;
}

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
/** JSON that stays inside a script element. */
const scriptJson = (value: unknown) => JSON.stringify(value).replace(/</g, '\\u003c');

function frameScript(setup: FrameSetup): string {
  return `
const setup = ${scriptJson({ ...setup, families: VIEW_FAMILIES, refused: REFUSED_VIEW_GLOBALS, codes: EXTENSION_ERROR_CODES, shortcuts: FORWARDED_SHORTCUTS })};
const isForwardedShortcut = ${isForwardedShortcut.toString()};
const host = window.parent;
const post = (type, payload) => host.postMessage({ source: '${UI_SOURCE}', surfaceId: setup.surfaceId, type, payload }, '*');
class ExtensionApiError extends Error {
  constructor(code, message, details) { super(message); this.name = 'ExtensionApiError'; this.code = code; if (details) this.details = details; }
}
const pending = new Map();
let counter = 0;
function request(type, payload) {
  const id = 'ui:' + (++counter);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try { post(type, { id, ...payload }); }
    catch { pending.delete(id); reject(new ExtensionApiError('INVALID_ARGUMENT', 'Extension host API arguments must be JSON.')); }
  });
}
const hostCall = (path, args) => request('host-call', { path, args });
const asset = (type, path) => request(type, { path });
${modelStreamLayer("post('model-stream-ack', { streamId })")}
function applyTheme(next) {
  const style = document.documentElement.style;
  for (const name of Object.keys(theme.tokens ?? {})) style.removeProperty('--' + name);
  for (const [name, value] of Object.entries(next.tokens ?? {})) {
    if (/^[a-z0-9-]+$/.test(name) && typeof value === 'string' && !/[{}<>]/.test(value)) style.setProperty('--' + name, value);
  }
  style.colorScheme = next.colorScheme === 'light' ? 'light' : 'dark';
  document.documentElement.dataset.theme = style.colorScheme;
  theme = next;
}
const refusal = (name) => {
  hostCall('${REFUSAL_PATH}', [name]).catch(() => {});
  return new Error(name + ' is not available to Vesk Tarn extensions.');
};
for (const name of setup.refused) {
  const get = () => { throw refusal(name); };
  try { Object.defineProperty(window, name, { get, set: get, configurable: false }); } catch {}
}
const handlers = new Map();
let handlerCounter = 0;
const eventSubscriptions = [];
let context = setup.context;
let theme = setup.theme;
let focused = document.hasFocus();
const snapshot = () => ({ id: setup.surfaceId, requestId: setup.requestId, title: setup.title, context, theme,
  width: innerWidth, height: innerHeight, focused, visible: document.visibilityState === 'visible' });
function emitSurface(type, data) {
  const event = { type, timestamp: new Date().toISOString(), data, surface: snapshot() };
  for (const entry of handlers.values()) {
    if (entry.type === '*' || entry.type === type) Promise.resolve().then(() => entry.handler(event)).catch(() => {});
  }
}
window.addEventListener('message', (message) => {
  if (message.source !== host) return;
  const data = message.data;
  if (!data || data.source !== '${HOST_SOURCE}' || data.surfaceId !== setup.surfaceId) return;
  const payload = data.payload ?? {};
  if (data.type === 'host-result' || data.type === 'host-error') {
    const call = pending.get(payload.id);
    if (!call) return;
    pending.delete(payload.id);
    if (data.type === 'host-result') call.resolve(payload.value);
    else {
      const raw = payload.error ?? {};
      call.reject(setup.codes.includes(raw.code) ? new ExtensionApiError(raw.code, raw.message, raw.details) : new Error(raw.message ?? 'Extension host call failed.'));
    }
  } else if (data.type === 'surface-event') {
    const event = payload.event ?? {};
    if (event.type === 'surface.updated' && event.data) context = event.data.context ?? context;
    if (event.type === 'surface.themeChanged' && event.data?.theme) applyTheme(event.data.theme);
    emitSurface(event.type, event.data);
  } else if (data.type === 'model-stream-event') {
    receiveModelStreamEvent(payload.streamId, payload.event);
  } else if (data.type === 'event') {
    for (const entry of eventSubscriptions) {
      if (!entry.types || entry.types.includes(payload.event?.type)) Promise.resolve().then(() => entry.handler(payload.event)).catch(() => {});
    }
  }
});
const closeValue = (value) => value === undefined || value === null ? { dismissed: true }
  : typeof value === 'object' && !Array.isArray(value) ? { ...value, dismissed: true } : { dismissed: true, value };
const resolve = (value) => post('resolve', { value });
const close = (value) => post('resolve', { value: closeValue(value) });
function group(name) {
  const operations = {};
  for (const operation of setup.families[name]) operations[operation] = (...args) => hostCall(name + '.' + operation, args);
  if (name === 'events') {
    operations.subscribe = async (handler, options) => {
      const types = Array.isArray(options?.types) ? options.types.filter((type) => typeof type === 'string') : null;
      const entry = { handler, types: types && types.length ? types : null };
      eventSubscriptions.push(entry);
      return () => { const at = eventSubscriptions.indexOf(entry); if (at >= 0) eventSubscriptions.splice(at, 1); };
    };
  }
  if (name === 'models') {
    operations.stream = (request, handler) => openModelStream('models.stream', request, handler);
    operations.streamSideReply = (request, handler) => openModelStream('models.streamSideReply', request, handler);
  }
  if (name === 'ui') Object.assign(operations, { resolve, close });
  return Object.freeze(operations);
}
const root = {};
const storage = {};
for (const name of Object.keys(setup.families)) {
  if (name.startsWith('storage.')) storage[name.slice(8)] = group(name);
  else root[name] = group(name);
}
root.storage = Object.freeze(storage);
root.extension = Object.freeze({ ...setup.extension, surfaceId: setup.surfaceId, requestId: setup.requestId, title: setup.title });
root.assets = Object.freeze({
  url: (path) => asset('asset-url', path),
  text: (path) => asset('asset-text', path),
  json: async (path) => {
    const text = await asset('asset-text', path);
    try { return JSON.parse(text); } catch { throw new ExtensionApiError('INVALID_ARGUMENT', String(path) + ' is not valid JSON.', { path: String(path) }); }
  },
  injectCss: async (path) => {
    const style = document.createElement('style');
    style.dataset.veskAsset = String(path);
    style.textContent = await asset('asset-text', path);
    document.head.append(style);
  },
});
root.surface = Object.freeze({
  get context() { return context; },
  get theme() { return theme; },
  getSnapshot: snapshot,
  on(type, handler) { const id = ++handlerCounter; handlers.set(id, { type, handler }); return () => handlers.delete(id); },
  resolve,
  close,
  postMessage: (value) => post('message', { value }),
});
Object.defineProperty(root, 'theme', { get: () => theme, enumerable: true });
const vesk = Object.freeze(root);
Object.defineProperty(window, 'vesk', { value: vesk, configurable: false, writable: false });
window.addEventListener('keydown', (event) => {
  if (!isForwardedShortcut(setup.shortcuts, event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  post('app-shortcut-keydown', { key: event.key, code: event.code, location: event.location, repeat: event.repeat,
    altKey: event.altKey, ctrlKey: event.ctrlKey, metaKey: event.metaKey, shiftKey: event.shiftKey });
}, true);
window.addEventListener('resize', () => emitSurface('surface.resize', { width: innerWidth, height: innerHeight }));
window.addEventListener('focus', () => { focused = true; emitSurface('surface.focus'); });
window.addEventListener('blur', () => { focused = false; emitSurface('surface.blur'); });
document.addEventListener('visibilitychange', () => emitSurface('surface.visibilityChanged', { visible: document.visibilityState === 'visible' }));
const mountPoint = document.getElementById('root');
(async () => {
  try {
    const urls = new Map();
    for (const module of setup.modules.modules) {
      let text = module.text;
      for (const [token, url] of urls) text = text.split(JSON.stringify(token)).join(JSON.stringify(url));
      urls.set(module.token, URL.createObjectURL(new Blob([text], { type: 'text/javascript' })));
    }
    const entry = await import(urls.get(setup.modules.entry));
    const mount = typeof entry.mount === 'function' ? entry.mount : typeof entry.default === 'function' ? entry.default : null;
    if (mount) {
      mountPoint.replaceChildren();
      await mount({ root: mountPoint, vesk, context, extension: root.extension });
    } else if (typeof entry.render === 'function') {
      const node = await entry.render({ context, extension: root.extension });
      if (node instanceof Node) mountPoint.replaceChildren(node);
      else mountPoint.innerHTML = String(node ?? '');
    } else {
      throw new Error('Extension UI entry must export mount({ root, vesk }) or render().');
    }
    emitSurface('surface.ready');
  } catch (error) {
    mountPoint.textContent = error && error.message ? error.message : String(error);
  }
})();
`;
}

export function frameDocument(setup: FrameSetup): string {
  return `<!doctype html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${VIEW_CSP}">
<style>${themeCss(setup.theme)}
html, body { margin: 0; height: 100%; background: var(--background, transparent); color: var(--foreground, inherit); font-family: var(--font-sans, sans-serif); font-size: var(--extension-font-size-base, 1rem); line-height: var(--extension-line-height-normal, 1.5); }
#root { height: 100%; overflow: auto; scrollbar-width: thin; }
.vesk-view-loading { padding: 1rem; opacity: 0.7; }
</style></head>
<body><div id="root"><div class="vesk-view-loading"><strong>${escapeHtml(setup.title || 'Opening workspace')}</strong><p>${escapeHtml(setup.extension.name || 'Opening workspace.')}</p></div></div>
<script type="module">${frameScript(setup).replace(/<\/script/gi, '<\\/script')}</script>
</body></html>`;
}
