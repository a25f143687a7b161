// The contribution lists of a manifest, in their order, with the permission each one needs.
import type { ExtensionPermission } from './permissions';

export const CONTRIBUTION_LISTS = [
  ['rules', 'rules.provide'],
  ['playbooks', 'playbooks.provide'],
  ['tasks', 'tasks.provide'],
  ['triggerProviders', 'triggers.provide'],
  ['commands', 'commands.provide'],
  ['preSendHooks', 'messages.hooks'],
  ['postMessageHooks', 'messages.hooks'],
  ['chatContextProviders', 'context.provide'],
  ['themes', 'themes.provide'],
  ['settings', 'settings.provide'],
  ['modelAssignments', null],
  ['virtualModels', 'models.provide'],
  ['tools', 'tools.provide'],
  ['localModels', 'models.local'],
  ['agentHarnesses', 'agent.behavior'],
  ['fullViews', 'ui.fullView'],
  ['dialogs', 'ui.dialog'],
  ['drawers', 'ui.drawer'],
  ['popups', 'ui.popup'],
  ['workspaceItems', 'ui.workspace'],
  ['toolboxItems', 'ui.toolbox'],
  ['titleBarItems', 'ui.titleBar'],
  ['statusBarPills', 'ui.statusBar'],
  ['emptyPillItems', 'ui.emptyPill'],
  ['pulseItems', 'ui.pulse'],
  ['messageInlineItems', 'ui.messageInline'],
  ['composerInlineItems', 'ui.composerInline'],
] as const satisfies readonly (readonly [string, ExtensionPermission | null])[];

export type ContributionListKey = (typeof CONTRIBUTION_LISTS)[number][0];

/** One contribution as declared: an object with at least its id. */
export type Contribution = { id: string } & Record<string, unknown>;

export type Contributions = Record<ContributionListKey, Contribution[]>;

const UI_LISTS: ReadonlySet<string> = new Set(CONTRIBUTION_LISTS.slice(15).map(([key]) => key));

export function isUiList(key: ContributionListKey): boolean {
  return UI_LISTS.has(key);
}

export function emptyContributions(): Contributions {
  return Object.fromEntries(CONTRIBUTION_LISTS.map(([key]) => [key, []])) as unknown as Contributions;
}

export function contributionCount(contributions: Contributions): number {
  return CONTRIBUTION_LISTS.reduce((sum, [key]) => sum + contributions[key].length, 0);
}
