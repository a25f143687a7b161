// The contributions of the active extensions, as the rest of the window consumes them: each list
// filtered by the extension's grants, ordered, and identified.
import { TOOL } from '../../tools';
import type { Contribution, ContributionListKey } from '../../extension-records/manifest/contribution-lists';
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import { type ExtensionRecord, grantedPermissions, isActive } from '../../extension-records/records';
import { assignSlashNames } from './slash-names';
import { isRecord } from './invoke';
import { type ThemeSettingBinding, themeSettingBindings } from './theme-settings';
import { collectUiItems, type UiItems } from './ui-items';
import { MESSAGE_PHASES, type MessagePhase } from '../../agent';

export interface ContributionBase {
  id: string;
  extensionId: string;
  extensionName: string;
  contributionId: string;
  title?: string;
  label?: string;
  description?: string;
  command: string;
  /** The visibility expression; empty when always. */
  when?: string;
  priority: number;
}

export type HookMode = 'observe' | 'suggest' | 'transform' | 'block';

export interface SlashCommand extends ContributionBase {
  name: string;
  usage: string;
  argumentHint?: string;
}

export interface PreSendHook extends ContributionBase {
  mode: HookMode;
}

export interface PostMessageHook extends ContributionBase {
  phases: MessagePhase[];
}

export interface ScopeSelection {
  required: boolean;
  allowOnce: boolean;
  allowChat: boolean;
  allowAgent: boolean;
  defaultGrant: 'once' | 'chat' | 'agent';
}

export interface ContextProvider extends ContributionBase {
  mode: 'manual' | 'automatic';
  scopesCommand?: string;
  scopeSelection?: ScopeSelection;
}

export interface ContributedTool extends ContributionBase {
  toolName: string;
  inputSchema: Record<string, unknown>;
  overrides?: string;
}

export interface ContributedVirtualModel extends ContributionBase {
  group: string;
}

export interface ContributedTheme {
  id: string;
  contributionId: string;
  extensionId: string;
  extensionName: string;
  name: string;
  description?: string;
  tokens: Record<string, unknown>;
  /** CSS variables the theme declares, by name with its two leading hyphens. */
  variables: Record<string, unknown>;
  /** Packaged files by asset name. */
  assets: Record<string, string>;
  /** The extension's settings fields that set CSS variables while the theme is on. */
  settingBindings: ThemeSettingBinding[];
}

export interface ContributedPulseItem {
  id: string;
  extensionId: string;
  title: string;
  body?: string;
  updatedAt: string;
}

export interface ContributedAssignment {
  id: string;
  extensionId: string;
  extensionName: string;
  label: string;
  description: string;
}

export interface ExtensionContributions {
  commands: SlashCommand[];
  preSendHooks: PreSendHook[];
  postMessageHooks: PostMessageHook[];
  contextProviders: ContextProvider[];
  tools: ContributedTool[];
  virtualModels: ContributedVirtualModel[];
  agentHarnesses: ContributionBase[];
  themes: ContributedTheme[];
  pulseItems: ContributedPulseItem[];
  uiItems: UiItems;
  modelAssignments: ContributedAssignment[];
}

/** Built-in tools no extension may replace. */
export const UNOVERRIDABLE_TOOLS: ReadonlySet<string> = new Set([
  TOOL.search_tools,
  TOOL.todo_write,
  TOOL.shell,
  TOOL.shell_job_output,
  TOOL.shell_job_kill,
  TOOL.computer_use,
  TOOL.list_missions,
  TOOL.list_task_force_agents,
  TOOL.create_task_force_agent,
  TOOL.spawn_subagent,
]);

const text = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

const integer = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0;

const oneOf = <T extends string>(value: unknown, options: readonly T[], fallback: T): T =>
  options.find((option) => option === value) ?? fallback;

/** Whether the extension contributes on this desktop (a remote profile is not served here). */
function servesHere(record: ExtensionRecord): boolean {
  return record.manifest.remoteProfile.availability !== 'remote_only';
}

interface Source {
  record: ExtensionRecord;
  granted: ReadonlySet<ExtensionPermission>;
}

function entries(source: Source, key: ContributionListKey, permission: ExtensionPermission | null): Contribution[] {
  if (permission && !source.granted.has(permission)) return [];
  return source.record.manifest.contributes[key];
}

function base(source: Source, kind: string, entry: Contribution): ContributionBase | null {
  const command = text(entry.command);
  if (!command) return null;
  const { record } = source;
  return {
    id: `${record.id}:${kind}:${entry.id}`,
    extensionId: record.id,
    extensionName: record.manifest.name,
    contributionId: entry.id,
    ...(text(entry.title) ? { title: text(entry.title) } : {}),
    ...(text(entry.label) ? { label: text(entry.label) } : {}),
    ...(text(entry.description) ? { description: text(entry.description) } : {}),
    command,
    ...(text(entry.when) ? { when: text(entry.when) } : {}),
    priority: integer(entry.priority),
  };
}

const displayName = (item: ContributionBase) => item.label ?? item.title ?? item.id;

function byPriorityThenLabel<T extends ContributionBase>(list: T[]): T[] {
  return list.sort((a, b) => b.priority - a.priority || displayName(a).localeCompare(displayName(b)));
}

function collectKind<T extends ContributionBase>(
  sources: readonly Source[],
  key: ContributionListKey,
  permission: ExtensionPermission | null,
  kind: string,
  extra: (entry: Contribution, item: ContributionBase, source: Source) => T | null,
): T[] {
  const list: T[] = [];
  for (const source of sources) {
    if (!source.record.manifest.entry) continue;
    for (const entry of entries(source, key, permission)) {
      const item = base(source, kind, entry);
      const full = item ? extra(entry, item, source) : null;
      if (full) list.push(full);
    }
  }
  return list;
}

function hookMode(entry: Contribution, granted: ReadonlySet<ExtensionPermission>): HookMode {
  const mode = oneOf(entry.mode, ['observe', 'suggest', 'transform', 'block'] as const, 'suggest');
  return (mode === 'transform' || mode === 'block') && !granted.has('messages.modify') ? 'suggest' : mode;
}

/** The milestones a hook runs at: its `phases`, or its one `phase`; only completed answers when none is known. */
function hookPhases(entry: Contribution): MessagePhase[] {
  const raw = Array.isArray(entry.phases) ? entry.phases : [entry.phase];
  const phases = MESSAGE_PHASES.filter((phase) => raw.includes(phase));
  return phases.length > 0 ? phases : ['assistant.completed'];
}

function scopeSelection(value: unknown): ScopeSelection | undefined {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const raw = value as Record<string, unknown>;
  return {
    required: raw.required === true,
    allowOnce: raw.allowOnce !== false,
    allowChat: raw.allowChat !== false,
    allowAgent: raw.allowAgent !== false,
    defaultGrant: oneOf(raw.defaultGrant, ['once', 'chat', 'agent'] as const, 'once'),
  };
}

function toolOf(entry: Contribution, item: ContributionBase, source: Source): ContributedTool | null {
  const toolName = text(entry.name);
  if (!toolName || !item.description) return null;
  const overrides = text(entry.overrides);
  if (overrides && (!source.granted.has('tools.override') || UNOVERRIDABLE_TOOLS.has(overrides))) return null;
  const schema = entry.inputSchema;
  const inputSchema =
    schema && typeof schema === 'object' && !Array.isArray(schema)
      ? (schema as Record<string, unknown>)
      : { type: 'object', properties: {} };
  return { ...item, id: `extension:${item.extensionId}:${item.contributionId}`, toolName, inputSchema, ...(overrides ? { overrides } : {}) };
}

function slashCommands(sources: readonly Source[]): SlashCommand[] {
  const commands = byPriorityThenLabel(
    collectKind(sources, 'commands', 'commands.provide', 'command', (entry, item) => ({
      ...item,
      base: text(entry.name) ?? text(entry.slashName) ?? entry.id,
      argumentHint: text(entry.argumentHint),
    })),
  );
  const names = assignSlashNames(commands.map((command) => ({ extensionId: command.extensionId, base: command.base })));
  return commands.map(({ base: _base, argumentHint, ...command }, index) => {
    const name = names[index] as string;
    return {
      ...command,
      name,
      label: command.label ?? command.title ?? name,
      description: command.description ?? `Run ${command.extensionName}.`,
      usage: argumentHint ? `/${name} ${argumentHint}` : `/${name}`,
      ...(argumentHint ? { argumentHint } : {}),
    };
  });
}

/** The id a contributed theme is offered and chosen under. */
export const extensionThemeId = (extensionId: string, contributionId: string) => `extension:${extensionId}:${contributionId}`;

function themes(sources: readonly Source[]): ContributedTheme[] {
  return sources.flatMap((source) =>
    entries(source, 'themes', 'themes.provide').flatMap((entry) => {
      const name = text(entry.name);
      const tokens = entry.tokens;
      if (!name || !tokens || typeof tokens !== 'object' || Array.isArray(tokens)) return [];
      const assets = entry.assets && typeof entry.assets === 'object' && !Array.isArray(entry.assets) ? entry.assets : {};
      return [
        {
          id: extensionThemeId(source.record.id, entry.id),
          contributionId: entry.id,
          extensionId: source.record.id,
          extensionName: source.record.manifest.name,
          name,
          ...(text(entry.description) ? { description: text(entry.description) } : {}),
          tokens: tokens as Record<string, unknown>,
          variables: isRecord(entry.variables) ? entry.variables : {},
          assets: Object.fromEntries(Object.entries(assets).filter((pair): pair is [string, string] => typeof pair[1] === 'string')),
          settingBindings: [
            ...themeSettingBindings(isRecord(entry.settings) ? entry.settings.schema : undefined),
            ...entries(source, 'settings', 'settings.provide').flatMap((settings) => themeSettingBindings(settings.schema)),
          ],
        },
      ];
    }),
  );
}

function pulseItems(sources: readonly Source[]): ContributedPulseItem[] {
  return sources.flatMap((source) =>
    entries(source, 'pulseItems', 'ui.pulse').flatMap((entry) => {
      const title = text(entry.title) ?? text(entry.label);
      if (!title || entry.hidden === true) return [];
      const body = text(entry.summary) ?? text(entry.detail) ?? text(entry.description);
      return [
        {
          id: `${source.record.id}:pulseItems:${entry.id}`,
          extensionId: source.record.id,
          title,
          ...(body ? { body } : {}),
          updatedAt: text(entry.updatedAt) ?? source.record.packageUpdatedAt,
        },
      ];
    }),
  );
}

/** Everything the active extensions contribute now. */
export function collectContributions(records: readonly ExtensionRecord[]): ExtensionContributions {
  const sources: Source[] = records
    .filter((record) => isActive(record) && servesHere(record))
    .map((record) => ({ record, granted: new Set(grantedPermissions(record)) }));
  return {
    commands: slashCommands(sources),
    preSendHooks: byPriorityThenLabel(
      collectKind(sources, 'preSendHooks', 'messages.hooks', 'preSendHook', (entry, item, source) => ({
        ...item,
        mode: hookMode(entry, source.granted),
      })),
    ),
    postMessageHooks: byPriorityThenLabel(
      collectKind(sources, 'postMessageHooks', 'messages.hooks', 'postMessageHook', (entry, item) => ({
        ...item,
        phases: hookPhases(entry),
      })),
    ),
    contextProviders: byPriorityThenLabel(
      collectKind(sources, 'chatContextProviders', 'context.provide', 'chatContextProvider', (entry, item) => {
        if (!item.label) return null;
        const selection = scopeSelection(entry.scopeSelection);
        const scopesCommand = text(entry.scopesCommand);
        return {
          ...item,
          mode: oneOf(entry.mode, ['manual', 'automatic'] as const, 'manual'),
          ...(scopesCommand ? { scopesCommand } : {}),
          ...(selection ? { scopeSelection: selection } : {}),
        };
      }),
    ),
    tools: collectKind(sources, 'tools', 'tools.provide', 'tool', toolOf).sort(
      (a, b) => b.priority - a.priority || a.extensionId.localeCompare(b.extensionId) || a.toolName.localeCompare(b.toolName),
    ),
    virtualModels: byPriorityThenLabel(
      collectKind(sources, 'virtualModels', 'models.provide', 'virtualModel', (entry, item) =>
        item.label
          ? { ...item, id: `extension:${item.extensionId}:${item.contributionId}`, group: text(entry.group) ?? item.extensionName }
          : null,
      ),
    ),
    agentHarnesses: byPriorityThenLabel(
      collectKind(sources, 'agentHarnesses', 'agent.behavior', 'agentHarness', (_entry, item) => (item.label ? item : null)),
    ),
    themes: themes(sources),
    pulseItems: pulseItems(sources),
    uiItems: collectUiItems(sources),
    modelAssignments: sources.flatMap(({ record }) =>
      record.manifest.contributes.modelAssignments.flatMap((entry) => {
        const label = text(entry.label);
        if (!label) return [];
        return [
          {
            id: `extension:${record.id}.${entry.id}`,
            extensionId: record.id,
            extensionName: record.manifest.name,
            label,
            description: text(entry.description) ?? `Model assignment for ${record.manifest.name}.`,
          },
        ];
      }),
    ),
  };
}
