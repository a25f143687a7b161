// The window's extension surfaces: the drawer, the dialog or popup overlay and the full view.
import { useState, type FormEvent } from 'react';
import { ContentBlocks } from './blocks/ContentBlocks';
import { actionResult, initialValues, missingFields, type FieldValue, type FormValues } from './blocks/form-values';
import { CustomViewFrame } from './CustomViewFrame';
import { closeUi, useSurfaceStore, type OpenSurface } from '../surface-slots/surface-store';
import './surfaces.css';

function Surface({ surface, className }: { surface: OpenSurface; className: string }) {
  const { request } = surface;
  const close = () => closeUi(surface.kind, { id: request.id, extensionId: request.extensionId });
  const [edited, setEdited] = useState<FormValues>({});
  const values = { ...initialValues(request.content), ...edited };
  const waiting = missingFields(request.content, values).length > 0;
  const act = (actionId: string) => surface.settle(actionResult(actionId, request.content, values));
  const change = (id: string, value: FieldValue) => setEdited((current) => ({ ...current, [id]: value }));
  // Enter in a single-line field runs the first action, as a form's submit button would.
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const first = request.actions[0];
    if (first && !waiting) act(first.id);
  };
  return (
    <section className={`surface ${className} surface--${request.width}`} role="dialog" aria-label={request.title} data-surface-kind={surface.kind}>
      <header className="surface__header">
        <h2>{request.title}</h2>
        <span className="surface__extension">{request.extensionName}</span>
      </header>
      {request.body && <p className="surface__body">{request.body}</p>}
      {request.content && (
        <form className="surface__content" onSubmit={submit}>
          <ContentBlocks blocks={request.content} values={values} onChange={change} />
        </form>
      )}
      {request.entry && <CustomViewFrame surface={surface} />}
      {!request.hideFooter && (
        <footer className="surface__footer">
          {request.actions.map((action) => (
            <button key={action.id} type="button" disabled={waiting} onClick={() => act(action.id)}>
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
      {fullView && <Surface key={fullView.opening} surface={fullView} className="surface--full-view" />}
      {drawer && <Surface key={drawer.opening} surface={drawer} className="surface--drawer" />}
      {overlay && <Surface key={overlay.opening} surface={overlay} className="surface--overlay" />}
    </>
  );
}
