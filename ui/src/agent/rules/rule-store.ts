// The turn rules kept as one list in the settings table.
import { getSetting, setSetting } from '../../data/settings';
import { nowIso } from '../../data/time';
import { normalizeTurnRule, normalizeTurnRules, type TurnRule } from './turn-rule';

export const TURN_RULES_SETTING_KEY = 'rules.v1';

export type ReadSetting = (key: string) => Promise<unknown>;

/** The stored rules, oldest first; a value that cannot be read fails. */
export async function readTurnRules(read: ReadSetting = getSetting): Promise<TurnRule[]> {
  return normalizeTurnRules(await read(TURN_RULES_SETTING_KEY));
}

/** The stored rules for a turn; a failed read means no rules, so a bad list never stops a turn. */
export async function readTurnRulesForTurn(read: ReadSetting = getSetting): Promise<TurnRule[]> {
  try {
    return await readTurnRules(read);
  } catch (error) {
    console.warn('[rules] failed to read the turn rules', error);
    return [];
  }
}

/** Stores the rule in place of the one with its id, or adds it; answers the stored form. */
export async function saveTurnRule(rule: TurnRule): Promise<TurnRule> {
  const saved = normalizeTurnRule({ ...rule, updatedAt: nowIso() });
  if (!saved) throw new Error('Rule is missing required details.');
  const rules = await readTurnRules();
  const at = rules.findIndex((entry) => entry.id === saved.id);
  if (at >= 0) rules[at] = saved;
  else rules.push(saved);
  await setSetting(TURN_RULES_SETTING_KEY, rules);
  return saved;
}

export async function deleteTurnRule(id: string): Promise<void> {
  const rules = await readTurnRules();
  await setSetting(
    TURN_RULES_SETTING_KEY,
    rules.filter((rule) => rule.id !== id),
  );
}
