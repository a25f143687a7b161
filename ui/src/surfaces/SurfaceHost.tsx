// The window's extension surfaces: the drawer, the dialog or popup overlay and the full view.
import { CustomViewFrame } from './CustomViewFrame';
import { closeUi, useSurfaceStore, type OpenSurface } from './surface-store';
import './surfaces.css';

function Surface({ surface, className }: { surface: OpenSurface; className: string }) {
  const { request } = surface;
  const close = () => closeUi(surface.kind, { id: request.id, extensionId: request.extensionId });
  return (
    <section className={`surface ${className} surface--${request.width}`} role="dialog" aria-label={request.title} data-surface-kind={surface.kind}>
      <header className="surface__header">
        <h2>{request.title}</h2>
        <span className="surface__extension">{request.extensionName}</span>
      </header>
      {request.body && <p className="surface__body">{request.body}</p>}
      {request.entry && <CustomViewFrame surface={surface} />}
      {!request.hideFooter && (
        <footer className="surface__footer">
          {request.actions.map((action) => (
            <button key={action.id} type="button" onClick={() => surface.settle({ action: action.id })}>
              {action.label}
            </button>
          ))}
          <button type="button" onClick={close}>
            {request.closeLabel ?? 'Close'}
          </button>
        </footer>
      )}
    </section>
  );
}

export function SurfaceHost() {
  const { drawer, overlay, fullView } = useSurfaceStore((state) => state.slots);
  return (
    <>
      {fullView && <Surface surface={fullView} className="surface--full-view" />}
      {drawer && <Surface surface={drawer} className="surface--drawer" />}
      {overlay && <Surface surface={overlay} className="surface--overlay" />}
    </>
  );
}
