// One custom view: its module built from the package and run in a frame that may only run
// scripts; the frame talks to the window through the message channel alone.
import { useEffect, useMemo, useRef, useState } from 'react';
import {
  appSettings,
  appendLog,
  createExtensionHostApi,
  runningRegistrations,
  windowHostContext,
  readPackage,
} from '../extensions';
import { registerViewFrame, postToFrame, viewModelStreams, type ViewFrame } from './frame-bridge';
import { frameDocument } from './frame-document';
import type { OpenSurface } from '../surface-slots/surface-store';
import { themeSnapshot, watchThemeSnapshot } from './theme-snapshot';
import { viewAsset, type ViewAssetKind } from './view-assets';
import { buildViewModules, type ViewModules } from './view-module';

/** A packaged file for the view; a refused or missing one goes into the extension's log. */
async function servedAsset(extensionId: string, entry: string, kind: ViewAssetKind, path: unknown): Promise<string> {
  const files = (await readPackage(extensionId)) ?? [];
  try {
    return viewAsset(extensionId, files, entry, kind, path);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    await appendLog(appSettings, extensionId, { level: 'warn', source: 'platform', message, data: { path: String(path), kind } }, new Date());
    throw error;
  }
}

let surfaceCounter = 0;

export function CustomViewFrame({ surface }: { surface: OpenSurface }) {
  const { request } = surface;
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [modules, setModules] = useState<ViewModules | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const surfaceId = useMemo(() => `surface:${++surfaceCounter}`, []);

  useEffect(() => {
    let live = true;
    buildViewModules(request.extensionId, request.entry ?? '').then(
      (built) => live && setModules(built),
      (error: unknown) => live && setFailure(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      live = false;
    };
  }, [request.extensionId, request.entry]);

  useEffect(() => {
    if (!modules) return;
    const frameWindow = () => frameRef.current?.contentWindow ?? null;
    const streams = viewModelStreams({ surfaceId, window: frameWindow });
    const frame: ViewFrame = {
      surfaceId,
      window: frameWindow,
      api: createExtensionHostApi({
        ...windowHostContext(request.extensionId),
        modelStreams: streams,
        // Looked up at each call: the runtime may have been replaced since the view opened.
        get registrations() {
          return runningRegistrations(request.extensionId);
        },
      }),
      streams,
      asset: (kind, path) => servedAsset(request.extensionId, request.entry ?? '', kind, path),
      // Dispatched on the frame element, the key reaches the window's shortcuts as if pressed there.
      forwardKey: (key) => frameRef.current?.dispatchEvent(new KeyboardEvent('keydown', { ...key, bubbles: true, cancelable: true })),
      onResolve: (value) => surface.settle(value),
    };
    const unregister = registerViewFrame(frame);
    const unwatch = watchThemeSnapshot((theme) =>
      postToFrame(frame, 'surface-event', { event: { type: 'surface.themeChanged', data: { theme } } }),
    );
    return () => {
      unwatch();
      unregister();
    };
    // The frame serves one opening; later updates reach it as surface events.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [modules, surfaceId]);

  // A changed request reaches the running view as an event instead of a reload.
  const contextText = JSON.stringify(request.context);
  const opened = useRef(contextText);
  useEffect(() => {
    if (opened.current === contextText) return;
    opened.current = contextText;
    const frame = { surfaceId, window: () => frameRef.current?.contentWindow ?? null } as ViewFrame;
    postToFrame(frame, 'surface-event', {
      event: { type: 'surface.updated', data: { context: request.context, extension: { id: request.extensionId, name: request.extensionName } } },
    });
  }, [contextText, request.context, request.extensionId, request.extensionName, surfaceId]);

  // The document is made once per opening so that updates do not reload the view.
  const document = useMemo(
    () =>
      modules &&
      frameDocument({
        surfaceId,
        requestId: request.id,
        title: request.title,
        extension: { id: request.extensionId, name: request.extensionName },
        context: request.context,
        theme: themeSnapshot(),
        modules,
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [modules, surfaceId],
  );

  if (failure) {
    return (
      <div className="surface-view surface-view--failed" role="alert">
        <strong>Extension view unavailable</strong>
        <p>{failure}</p>
      </div>
    );
  }
  if (!document || request.loading) {
    return (
      <div className="surface-view surface-view--loading" role="status">
        {request.title}
      </div>
    );
  }
  return (
    <iframe
      ref={frameRef}
      className="surface-view"
      title={request.title}
      sandbox="allow-scripts"
      srcDoc={document}
      data-surface-id={surfaceId}
      onLoad={() => {
        const rect = frameRef.current?.getBoundingClientRect();
        const frame = { surfaceId, window: () => frameRef.current?.contentWindow ?? null } as ViewFrame;
        postToFrame(frame, 'surface-event', {
          event: { type: 'surface.hostReady', data: { theme: themeSnapshot(), rect: { width: rect?.width ?? 0, height: rect?.height ?? 0 } } },
        });
      }}
    />
  );
}
