// The surface slots as extensions reach them through the host API.
import { type ExtensionRecord, runtimeKey } from '../extension-records/records';
import { isPlainObject } from '../extension-records/json-values';
import { readSurfaceRequest, type SurfaceKind } from './surface-request';
import { closeUi, openUi, updateUi } from './surface-store';
import type { SurfaceServices } from './surface-services';

export const windowSurfaceServices: SurfaceServices = {
  open: (kind, record, request) =>
    openUi(kind as SurfaceKind, readSurfaceRequest(request, { id: record.id, name: record.manifest.name }), runtimeKey(record)),
  update: (kind, record, update) => updateUi(kind as SurfaceKind, isPlainObject(update) ? update : {}, record.id),
  close(kind, record, close) {
    const input = isPlainObject(close) ? close : {};
    const id = typeof input.id === 'string' ? input.id : '';
    return closeUi(kind as SurfaceKind, { id, extensionId: record.id, ...('result' in input ? { result: input.result } : {}) });
  },
};

/** Opens the full view of a window item, answering its result; with `loading` it shows a placeholder
 * until its command is done. */
export function openItemView(record: ExtensionRecord, request: Record<string, unknown>): Promise<unknown> {
  const { loading, ...rest } = request;
  const read = readSurfaceRequest(rest, { id: record.id, name: record.manifest.name });
  return openUi('fullView', loading === true ? { ...read, loading: true } : read, runtimeKey(record));
}
