// Window items an extension's code registers at run time, and its changes to them: one row per
// registering call, with the manifest list it joins, the surface an update names and the permission.
import type { ContributionListKey, Contribution } from '../../../extension-records/manifest/contribution-lists';
import type { ExtensionPermission } from '../../../extension-records/manifest/permissions';
import { isObject, trimmedText } from '../../../extension-records/manifest/issues';
import { invalidArgument } from '../../../extension-records/errors';
import { isJsonValue } from '../../../extension-records/json-values';

export const UI_REGISTRATIONS = [
  ['registerStatusBarPill', 'statusBarPills', 'statusBar', 'ui.statusBar'],
  ['registerTitleBarItem', 'titleBarItems', 'titleBar', 'ui.titleBar'],
  ['registerToolboxItem', 'toolboxItems', 'toolbox', 'ui.toolbox'],
  ['registerWorkspaceItem', 'workspaceItems', 'workspace', 'ui.workspace'],
  ['registerPulseItem', 'pulseItems', 'pulse', 'ui.pulse'],
  ['registerEmptyPillItem', 'emptyPillItems', 'emptyPill', 'ui.emptyPill'],
  ['registerMessageInlineItem', 'messageInlineItems', 'messageInline', 'ui.messageInline'],
  ['registerComposerInlineItem', 'composerInlineItems', 'composerInline', 'ui.composerInline'],
  ['registerFullView', 'fullViews', 'fullView', 'ui.fullView'],
] as const satisfies readonly (readonly [string, ContributionListKey, string, ExtensionPermission])[];

export type UiRegistrationKind = (typeof UI_REGISTRATIONS)[number][1];

/** A new item: it needs its id and something to show. */
export function uiItemRegistration(raw: unknown): Contribution {
  const input = isObject(raw) ? raw : {};
  const id = trimmedText(input.id);
  if (!id) throw invalidArgument('UI registrations need a stable ID.');
  if (!trimmedText(input.title) && !trimmedText(input.label)) throw invalidArgument('UI registrations need a title or label.');
  return { ...input, id };
}

/** A change to one item: the surface it is on, its id and the given fields (null removes one). */
export function uiItemUpdate(raw: unknown): { kind: UiRegistrationKind; permission: ExtensionPermission; patch: Contribution } {
  if (!isObject(raw) || !isJsonValue(raw)) throw invalidArgument('UI updates need an object request.');
  const { surface, id: rawId, ...fields } = raw;
  const id = trimmedText(rawId);
  if (!id) throw invalidArgument('UI updates need a stable ID.');
  const row = UI_REGISTRATIONS.find((candidate) => candidate[2] === surface);
  if (!row) throw invalidArgument('UI updates need a known surface.');
  return { kind: row[1], permission: row[3], patch: { ...fields, id } };
}
