// Extension rules in the turn-rule store: every other rule stays, the rules of an extension that is
// still installed are replaced by those of its manifest while it is active, and dropped otherwise.
import { normalizeTurnRule, type TurnRule } from '../../agent';
import { grantedPermissions, isActive, type ExtensionRecord } from '../../extension-records/records';
import type { FailureRecorder } from './invoke';

export const RULE_INVALID = 'Rule needs an ID, name, event, and supported action.';

function ruleOf(record: ExtensionRecord, entry: Record<string, unknown>, previous: TurnRule | undefined, now: string): TurnRule | null {
  const name = [entry.name, entry.label, entry.title].find((value) => typeof value === 'string' && value.trim() !== '');
  const extensionName = record.manifest.name;
  return normalizeTurnRule(
    {
      id: `extension:${record.id}:${String(entry.id)}`,
      name,
      description: entry.description,
      enabled: entry.enabled !== false,
      scope: 'plugin',
      workspacePath: null,
      event: entry.event,
      matcher: entry.matcher,
      action: entry.action,
      createdAt: previous?.createdAt ?? now,
      updatedAt: previous?.updatedAt ?? now,
      source: { kind: 'plugin', label: extensionName, pluginName: extensionName, pluginId: record.id },
    },
    now,
  );
}

/** The rule list after a registry change. */
export function syncedRules(
  stored: readonly TurnRule[],
  records: readonly ExtensionRecord[],
  now: string,
  recordFailure?: FailureRecorder,
): TurnRule[] {
  const installed = new Set(records.map((record) => record.id));
  const isOwnedPluginRule = (rule: TurnRule) =>
    rule.scope === 'plugin' && rule.source?.kind === 'plugin' && rule.source.pluginId !== undefined && installed.has(rule.source.pluginId);
  const kept = stored.filter((rule) => !isOwnedPluginRule(rule));
  const byId = new Map(stored.map((rule) => [rule.id, rule]));
  const added = records
    .filter((record) => isActive(record) && grantedPermissions(record).includes('rules.provide'))
    .flatMap((record) =>
      record.manifest.contributes.rules.flatMap((entry) => {
        const rule = ruleOf(record, entry, byId.get(`extension:${record.id}:${entry.id}`), now);
        if (!rule) recordFailure?.(record.id, RULE_INVALID, { contribution: entry.id });
        return rule ? [rule] : [];
      }),
    );
  return [...kept, ...added];
}
