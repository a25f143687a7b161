// The rules of extension surfaces: slots and their answers, the custom view's document and the
// window's acceptance of frame messages and host paths.
import { afterEach, describe, expect, it } from 'vitest';
import { handleFrameMessage, registerViewFrame, UNAVAILABLE_PATH_TEXT } from '../../src/surfaces/frame-bridge';
import { frameDocument, VIEW_CSP } from '../../src/surfaces/frame-document';
import { readSurfaceRequest } from '../../src/surface-slots/surface-request';
import {
  closeUi,
  dismissOpenSurfaces,
  openUi,
  setAvailableExtensions,
  updateUi,
  useSurfaceStore,
} from '../../src/surface-slots/surface-store';
import { viewMayCall } from '../../src/surfaces/view-paths';

const EXTENSION = { id: 'com.example.view', name: 'Viewer' };
const request = (id: string, patch: Record<string, unknown> = {}) => readSurfaceRequest({ id, title: `Title ${id}`, ...patch }, EXTENSION);

afterEach(() => dismissOpenSurfaces());

describe('surface slots', () => {
  it('a second dialog takes the overlay and its first caller gets {dismissed: true}', async () => {
    const first = openUi('dialog', request('a'), 'key');
    const second = openUi('popup', request('b'), 'key');
    expect(await first).toEqual({ dismissed: true });
    expect(useSurfaceStore.getState().slots.overlay?.request.id).toBe('b');
    expect(closeUi('popup', { id: 'b', result: { picked: 2 } })).toEqual({ closed: true, kind: 'popup', id: 'b' });
    expect(await second).toEqual({ picked: 2 });
  });

  it('updates and closes only the surface of the same kind, id and extension', async () => {
    const opened = openUi('drawer', request('d', { body: 'old' }), 'key');
    expect(updateUi('dialog', { id: 'd', body: 'x' })).toMatchObject({ updated: false });
    expect(updateUi('drawer', { id: 'd', body: 'x' }, 'com.other')).toMatchObject({ updated: false });
    expect(updateUi('drawer', { id: 'd', body: null, title: 'New' }, EXTENSION.id)).toMatchObject({ updated: true });
    expect(useSurfaceStore.getState().slots.drawer?.request).toMatchObject({ title: 'New' });
    expect(useSurfaceStore.getState().slots.drawer?.request.body).toBeUndefined();
    expect(closeUi('drawer', { id: 'd', extensionId: 'com.other' })).toMatchObject({ closed: false });
    expect(closeUi('drawer', { id: 'd' })).toMatchObject({ closed: true });
    expect(await opened).toEqual({ dismissed: true });
    expect(useSurfaceStore.getState().slots.drawer).toBeNull();
  });

  it('closes a surface whose extension stopped or changed its runtime', async () => {
    const opened = openUi('fullView', request('f'), 'key-1');
    setAvailableExtensions(new Map([[EXTENSION.id, 'key-1']]));
    expect(useSurfaceStore.getState().slots.fullView).not.toBeNull();
    setAvailableExtensions(new Map([[EXTENSION.id, 'key-2']]));
    expect(await opened).toEqual({ dismissed: true, reason: 'extension_unavailable' });
  });

  it.each([
    [{ title: 'No id' }, 'UI surfaces need an ID and title.'],
    [{ id: 'x', title: 'T', context: [1] }, 'UI surface context must be JSON.'],
  ])('refuses the request %j', (raw, message) => {
    expect(() => readSurfaceRequest(raw, EXTENSION)).toThrow(message);
  });
});

describe('the custom view frame', () => {
  const setup = {
    surfaceId: 'surface:1',
    requestId: 'r',
    title: '<img src=x onerror=alert(1)>',
    extension: EXTENSION,
    context: { note: '</script><script>alert(1)</script>' },
    theme: { colorScheme: 'dark' as const, tokens: { background: '#000', 'bad name': 'x', foreground: 'red } body {' } },
    modules: { modules: [{ token: 't:0', text: 'export {}' }], entry: 't:0' },
  };

  it('carries the strict policy and keeps outside text out of its markup', () => {
    const html = frameDocument(setup);
    expect(html).toContain(`content="${VIEW_CSP}"`);
    expect(VIEW_CSP).toBe("default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; script-src 'unsafe-inline' data: blob:;");
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html.match(/<\/script/gi)).toHaveLength(1);
    const style = /<style>([\s\S]*?)<\/style>/.exec(html)?.[1] ?? '';
    expect(style).toContain('--background: #000;');
    expect(style).not.toContain('bad name');
    expect(style).not.toContain('red } body');
  });

  it.each([
    ['storage.local.get', true],
    ['diagnostics.info', true],
    ['ui.openDialog', true],
    ['messages.fetchHistory', false],
    ['triggers.emit', false],
    ['semanticSearch.search', false],
    ['runtime.loadModule', false],
    ['no.such', false],
  ])('a view may call %s: %s', (path, allowed) => {
    expect(viewMayCall(path)).toBe(allowed);
  });

  it('answers only messages from its own frame window that name its surface', async () => {
    const frameWindow = { postMessage: (message: unknown) => answers.push(message) } as unknown as Window;
    const answers: unknown[] = [];
    const calls: string[] = [];
    const stop = registerViewFrame({
      surfaceId: 'surface:7',
      window: () => frameWindow,
      api: { call: async (path) => void calls.push(path) },
      asset: async () => '',
      forwardKey: () => undefined,
      onResolve: () => undefined,
    });
    const message = (source: unknown, surfaceId: string, path: string) =>
      handleFrameMessage(
        new MessageEvent('message', {
          data: { source: 'vesk-extension-ui', surfaceId, type: 'host-call', payload: { id: 'ui:1', path, args: [] } },
          source: source as Window,
        }),
      );
    message(window, 'surface:7', 'diagnostics.info');
    message(frameWindow, 'surface:8', 'diagnostics.info');
    message(frameWindow, 'surface:7', 'messages.fetchHistory');
    message(frameWindow, 'surface:7', 'diagnostics.info');
    await new Promise((resolve) => setTimeout(resolve, 0));
    stop();
    expect(calls).toEqual(['diagnostics.info']);
    expect(answers).toEqual([
      {
        source: 'vesk-extension-host',
        surfaceId: 'surface:7',
        type: 'host-error',
        payload: { id: 'ui:1', error: expect.objectContaining({ code: 'INVALID_ARGUMENT', message: UNAVAILABLE_PATH_TEXT }) },
      },
      { source: 'vesk-extension-host', surfaceId: 'surface:7', type: 'host-result', payload: { id: 'ui:1', value: undefined } },
    ]);
  });
});
