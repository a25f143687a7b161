// The window's side of the custom-view frames: a message counts only when it comes from the
// frame's own window and names its surface; host calls are held to the view's list of paths.
import { ExtensionApiError, serializeError } from '../extension-records/errors';
import {
  HOST_CALL_TIMEOUT_MS,
  LONG_HOST_CALL_PATHS,
  LONG_HOST_CALL_TIMEOUT_MS,
  MAX_HOST_CALL_BYTES,
  ModelStreams,
  type ExtensionHostApi,
} from '../extensions';
import { jsonByteLength } from '../extension-records/json-values';
import { HOST_SOURCE, UI_SOURCE } from './frame-document';
import type { ViewAssetKind } from './view-assets';
import { viewMayCall } from './view-paths';
import { FORWARDED_SHORTCUTS, isForwardedShortcut, type ForwardedKey } from './view-shortcuts';

export const UNAVAILABLE_PATH_TEXT = 'This extension view requested an unavailable host API.';
export const NOT_JSON_TEXT = 'Extension host API arguments must be JSON.';

export interface ViewFrame {
  surfaceId: string;
  /** The frame's own window; messages from any other window are ignored. */
  window(): Window | null;
  api: ExtensionHostApi;
  /** The view's model streams: its host API opens them, and they end with the view. */
  streams?: ModelStreams;
  /** A packaged file of the view's extension, as a data URL or as text. */
  asset(kind: ViewAssetKind, path: unknown): Promise<string>;
  /** Hands a window shortcut pressed inside the view to the window. */
  forwardKey(key: ForwardedKey & { code: string; location: number; repeat: boolean }): void;
  onResolve(value: unknown): void;
}

const ASSET_KINDS: Record<string, ViewAssetKind> = { 'asset-url': 'url', 'asset-text': 'text' };

function answer(frame: ViewFrame, id: unknown, work: () => Promise<unknown>): void {
  work().then(
    (value) => postToFrame(frame, 'host-result', { id, value }),
    (error: unknown) => postToFrame(frame, 'host-error', { id, error: serializeError(error) }),
  );
}

/** The key a frame reports, when it is one of the forwarded shortcuts. */
function forwardedKey(payload: Record<string, unknown>) {
  const flag = (name: string) => payload[name] === true;
  const key = {
    key: typeof payload.key === 'string' ? payload.key : '',
    code: typeof payload.code === 'string' ? payload.code : '',
    location: typeof payload.location === 'number' ? payload.location : 0,
    repeat: flag('repeat'),
    altKey: flag('altKey'),
    ctrlKey: flag('ctrlKey'),
    metaKey: flag('metaKey'),
    shiftKey: flag('shiftKey'),
  };
  return isForwardedShortcut(FORWARDED_SHORTCUTS, key) ? key : null;
}

const frames = new Map<string, ViewFrame>();
let listening = false;

const timeoutOf = (path: string) =>
  path.startsWith('ui.open') || LONG_HOST_CALL_PATHS.includes(path) ? LONG_HOST_CALL_TIMEOUT_MS : HOST_CALL_TIMEOUT_MS;

/** Model streams of one view, their events sent to its frame as fast as the view acknowledges them. */
export function viewModelStreams(frame: Pick<ViewFrame, 'surfaceId' | 'window'>): ModelStreams {
  return new ModelStreams((message) => {
    if (message.type === 'model-stream-event') postToFrame(frame, 'model-stream-event', { streamId: message.streamId, event: message.event });
  });
}

export function postToFrame(frame: Pick<ViewFrame, 'surfaceId' | 'window'>, type: string, payload: unknown): void {
  frame.window()?.postMessage({ source: HOST_SOURCE, surfaceId: frame.surfaceId, type, payload }, '*');
}

async function hostCall(frame: ViewFrame, path: unknown, args: unknown): Promise<unknown> {
  if (typeof path !== 'string' || !viewMayCall(path)) throw new ExtensionApiError('INVALID_ARGUMENT', UNAVAILABLE_PATH_TEXT, { path: String(path) });
  if (!Array.isArray(args)) throw new ExtensionApiError('INVALID_ARGUMENT', NOT_JSON_TEXT, { path });
  let size: number;
  try {
    size = jsonByteLength(args);
  } catch {
    throw new ExtensionApiError('INVALID_ARGUMENT', NOT_JSON_TEXT, { path });
  }
  if (size > MAX_HOST_CALL_BYTES) throw new ExtensionApiError('INVALID_ARGUMENT', 'Extension host call is too large.', { path });
  const timeoutMs = timeoutOf(path);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new ExtensionApiError('TIMEOUT', 'Extension host call timed out.', { path, timeoutMs })), timeoutMs);
  });
  try {
    return await Promise.race([frame.api.call(path, args), expiry]);
  } finally {
    clearTimeout(timer);
  }
}

export function handleFrameMessage(event: MessageEvent): void {
  const data = event.data as Record<string, unknown> | null;
  if (!data || typeof data !== 'object' || data.source !== UI_SOURCE || typeof data.surfaceId !== 'string') return;
  const frame = frames.get(data.surfaceId);
  if (!frame || event.source === null || event.source !== frame.window()) return;
  const payload = (data.payload ?? {}) as Record<string, unknown>;
  switch (data.type) {
    case 'host-call':
      answer(frame, payload.id, () => hostCall(frame, payload.path, payload.args));
      return;
    case 'asset-url':
    case 'asset-text':
      answer(frame, payload.id, () => frame.asset(ASSET_KINDS[data.type as string]!, payload.path));
      return;
    case 'app-shortcut-keydown': {
      const key = forwardedKey(payload);
      if (key) frame.forwardKey(key);
      return;
    }
    case 'resolve':
      frame.onResolve(payload.value);
      return;
    case 'model-stream-ack':
      if (typeof payload.streamId === 'string') frame.streams?.acknowledge(payload.streamId);
      return;
  }
}

/** Serves a frame's messages until the answer is called, which also cancels the view's model streams. */
export function registerViewFrame(frame: ViewFrame): () => void {
  if (!listening) {
    window.addEventListener('message', handleFrameMessage);
    listening = true;
  }
  frames.set(frame.surfaceId, frame);
  return () => {
    frame.streams?.stopAll();
    if (frames.get(frame.surfaceId) === frame) frames.delete(frame.surfaceId);
  };
}
