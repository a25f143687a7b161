// Items the active extensions place in the window (title bar, status bar, toolbox, …): how they are
// collected from the manifests and what clicking one does.
import type { ContributionListKey } from '../../extension-records/manifest/contribution-lists';
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import type { ExtensionRecord } from '../../extension-records/records';
import { type ContributionInvoker, errorText, type FailureRecorder, nonBlank } from './invoke';

/** The window's places for items: the manifest list, the surface name and its permission. */
export const UI_ITEM_PLACES = [
  ['titleBarItems', 'titleBar', 'ui.titleBar'],
  ['statusBarPills', 'statusBar', 'ui.statusBar'],
  ['toolboxItems', 'toolbox', 'ui.toolbox'],
  ['workspaceItems', 'workspace', 'ui.workspace'],
  ['emptyPillItems', 'emptyPill', 'ui.emptyPill'],
  ['composerInlineItems', 'composerInline', 'ui.composerInline'],
  ['messageInlineItems', 'messageInline', 'ui.messageInline'],
  ['fullViews', 'fullView', 'ui.fullView'],
] as const satisfies readonly (readonly [ContributionListKey, string, ExtensionPermission])[];

export type UiSurface = (typeof UI_ITEM_PLACES)[number][1];

const PLACEMENTS = ['message.before', 'message.after', 'composer.before', 'composer.after'] as const;
const TONES = ['success', 'warning', 'danger', 'info', 'default'] as const;
const SIZES = ['small', 'medium', 'wide', 'full'] as const;

export interface UiItem {
  /** Extension id, ":", surface, ":", contribution id. */
  id: string;
  extensionId: string;
  extensionName: string;
  contributionId: string;
  surface: UiSurface;
  permission: ExtensionPermission;
  title?: string;
  label?: string;
  description?: string;
  tooltip?: string;
  badge?: string;
  tone?: (typeof TONES)[number];
  placement?: (typeof PLACEMENTS)[number];
  size?: (typeof SIZES)[number];
  summary?: string;
  detail?: string;
  actionLabel?: string;
  command?: string;
  entry?: string;
  when?: string;
  priority: number;
  disabled: boolean;
  disabledReason?: string;
}

export type UiItems = Record<UiSurface, UiItem[]>;

const trimmed = (value: unknown) => nonBlank(value)?.trim();

const oneOf = <T extends string>(words: readonly T[], value: unknown): T | undefined => words.find((word) => word === value);

export const itemText = (item: UiItem): string => item.label ?? item.title ?? item.contributionId;

function itemOf(record: ExtensionRecord, surface: UiSurface, permission: ExtensionPermission, entry: Record<string, unknown> & { id: string }): UiItem | null {
  const title = trimmed(entry.title);
  const label = trimmed(entry.label);
  const command = trimmed(entry.command);
  const view = trimmed(entry.entry);
  // An item needs a name, and something to do: its command runs extension code, which needs an entry.
  if ((!title && !label) || entry.hidden === true) return null;
  if (command ? !record.manifest.entry : !view) return null;
  const badge = typeof entry.badge === 'number' ? String(entry.badge) : trimmed(entry.badge);
  const optional = {
    title,
    label,
    description: trimmed(entry.description),
    tooltip: trimmed(entry.tooltip),
    badge,
    tone: oneOf(TONES, entry.tone),
    placement: oneOf(PLACEMENTS, entry.placement),
    size: oneOf(SIZES, entry.size),
    summary: trimmed(entry.summary),
    detail: trimmed(entry.detail),
    actionLabel: trimmed(entry.actionLabel),
    command,
    entry: view,
    when: trimmed(entry.when),
    disabledReason: trimmed(entry.disabledReason),
  };
  return {
    id: `${record.id}:${surface}:${entry.id}`,
    extensionId: record.id,
    extensionName: record.manifest.name,
    contributionId: entry.id,
    surface,
    permission,
    ...Object.fromEntries(Object.entries(optional).filter(([, value]) => value !== undefined)),
    priority: typeof entry.priority === 'number' && Number.isFinite(entry.priority) ? Math.trunc(entry.priority) : 0,
    disabled: entry.disabled === true,
  };
}

/** The items of the given extensions per place, higher priority first, then by label. */
export function collectUiItems(sources: readonly { record: ExtensionRecord; granted: ReadonlySet<ExtensionPermission> }[]): UiItems {
  const places = {} as UiItems;
  for (const [key, surface, permission] of UI_ITEM_PLACES) {
    places[surface] = sources
      .filter((source) => source.granted.has(permission))
      .flatMap((source) => source.record.manifest.contributes[key].map((entry) => itemOf(source.record, surface, permission, entry)))
      .filter((item): item is UiItem => item !== null)
      .sort((a, b) => b.priority - a.priority || itemText(a).localeCompare(itemText(b)));
  }
  return places;
}

/** What the item's command receives: the item's context, and where the click came from. */
export function itemPayload(item: UiItem, context: Record<string, unknown>): Record<string, unknown> {
  return { ...context, source: 'surface', surface: item.surface, contributionId: item.contributionId, command: item.command, context };
}

export interface UiItemServices {
  /** Runs the extension's command while it is active and holds the item's permission. */
  invoke: ContributionInvoker;
  /** Handles the command's answer as any command answer. */
  handleAnswer(item: UiItem, answer: unknown): Promise<void>;
  /** Opens the item's full view; a request with `loading` shows a placeholder until `endLoading`. */
  openView(item: UiItem, request: Record<string, unknown>): Promise<void> | void;
  endLoading(item: UiItem, viewId: string): void;
  closeView(item: UiItem, viewId: string, result: Record<string, unknown>): void;
  recordFailure: FailureRecorder;
  showError(item: UiItem, message: string): void;
}

/** Places whose items with both a command and a view open the view while the command runs. */
const LOADING_PLACES: ReadonlySet<UiSurface> = new Set(['workspace', 'fullView']);

/** Whether the item opens its view, loading, before its command runs; clicking it again while it
 * runs opens that view again. */
export const loadsViewFirst = (item: UiItem): boolean => !!item.command && !!item.entry && LOADING_PLACES.has(item.surface);

/** The loading views of the items whose command runs now, by item id. */
const loadingViews = new Map<string, Record<string, unknown>>();

/** Clicking an item: nothing while disabled; else its command runs, or its view opens. */
export async function activateUiItem(item: UiItem, context: Record<string, unknown>, services: UiItemServices): Promise<void> {
  if (item.disabled) return;
  const view = item.entry ? { id: item.contributionId, title: itemText(item), entry: item.entry, context } : null;
  if (!item.command) {
    if (view) await services.openView(item, view);
    return;
  }
  const running = loadingViews.get(item.id);
  if (running) {
    await services.openView(item, running);
    return;
  }
  const loading = view && loadsViewFirst(item) ? { ...view, loading: true } : null;
  if (loading) loadingViews.set(item.id, loading);
  try {
    if (loading) await services.openView(item, loading);
    const answer = await services.invoke(item.extensionId, item.command, [itemPayload(item, context)]);
    if (loading) services.endLoading(item, loading.id);
    await services.handleAnswer(item, answer);
  } catch (error) {
    if (loading) services.closeView(item, loading.id, { dismissed: true, reason: 'open_failed' });
    services.recordFailure(item.extensionId, 'Extension command failed.', { command: item.command, contribution: item.contributionId, error: errorText(error) });
    services.showError(item, errorText(error));
  } finally {
    if (loading) loadingViews.delete(item.id);
  }
}
