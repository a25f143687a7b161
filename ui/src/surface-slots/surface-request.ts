// A surface request as the host keeps it: the id and title it must have, the view entry, the body, the
// content blocks and the JSON context, stamped with the extension that opened it.
import { invalidArgument } from '../extension-records/errors';
import { isPlainObject, toJsonValue } from '../extension-records/json-values';
import { readContentBlocks, type ContentBlock } from './read-blocks';

export const SURFACE_KINDS = ['dialog', 'drawer', 'popup', 'fullView'] as const;
export type SurfaceKind = (typeof SURFACE_KINDS)[number];

export interface SurfaceAction {
  id: string;
  label: string;
  variant?: 'primary' | 'secondary' | 'danger';
}

export interface SurfaceRequest {
  id: string;
  title: string;
  extensionId: string;
  extensionName: string;
  entry?: string;
  body?: string;
  content?: ContentBlock[];
  width: 'small' | 'medium' | 'wide';
  context: Record<string, unknown>;
  closeLabel?: string;
  hideFooter?: boolean;
  actions: SurfaceAction[];
  /** Set by the window while the command that prepares the view runs. */
  loading?: true;
}

export type SurfaceResult = unknown;
export const DISMISSED = Object.freeze({ dismissed: true });

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function readActions(raw: unknown): SurfaceAction[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(isPlainObject).flatMap((action) => {
    const id = text(action.id);
    const label = text(action.label);
    if (!id || !label) return [];
    const variant = (['primary', 'secondary', 'danger'] as const).find((candidate) => candidate === action.variant);
    return [{ id, label, ...(variant ? { variant } : {}) }];
  });
}

function readContext(raw: unknown): Record<string, unknown> {
  if (raw === undefined || raw === null) return {};
  if (!isPlainObject(raw)) throw invalidArgument('UI surface context must be JSON.');
  try {
    return toJsonValue(raw) as Record<string, unknown>;
  } catch {
    throw invalidArgument('UI surface context must be JSON.');
  }
}

export function readSurfaceRequest(raw: unknown, extension: { id: string; name: string }): SurfaceRequest {
  const input = isPlainObject(raw) ? raw : {};
  const id = text(input.id);
  const title = text(input.title);
  if (!id || !title) throw invalidArgument('UI surfaces need an ID and title.');
  const width = input.width === 'small' || input.width === 'wide' ? input.width : 'medium';
  const content = readContentBlocks(input.content);
  return {
    id,
    title,
    extensionId: extension.id,
    extensionName: extension.name,
    ...(text(input.entry) ? { entry: text(input.entry) } : {}),
    ...(text(input.body) ? { body: text(input.body) } : {}),
    ...(content.length > 0 ? { content } : {}),
    width,
    context: readContext(input.context),
    ...(text(input.closeLabel) ? { closeLabel: text(input.closeLabel) } : {}),
    ...(input.hideFooter === true ? { hideFooter: true } : {}),
    actions: readActions(input.actions),
  };
}
