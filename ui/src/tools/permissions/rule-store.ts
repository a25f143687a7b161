// Saved permission choices of a chat or an agent, in the `permission_rules` table.
import { createId } from '../../data/ids';
import { SQL_NOW } from '../../data/time';

export type PermissionOwnerType = 'conversation' | 'bot';

export interface PermissionOwner {
  type: PermissionOwnerType;
  id: string;
  label: string;
}

export type RuleAction = 'allow' | 'deny';

export interface SavedPermissionRule {
  ruleKey: string;
  action: RuleAction;
}

/** Stands for every tool request of an owner. */
export const ALL_TOOL_REQUESTS_RULE_KEY = '__all_tool_requests__';

export interface PermissionRuleStore {
  rulesFor(owner: Pick<PermissionOwner, 'type' | 'id'>): Promise<SavedPermissionRule[]>;
  /** Inserts the rule or, for an existing (owner, key), replaces its action and time. */
  saveAllowRule(owner: Pick<PermissionOwner, 'type' | 'id'>, ruleKey: string): Promise<void>;
}

/** Runs statements of the interface's SQL session. */
export interface SqlStatements {
  execute(sql: string, values?: readonly unknown[]): Promise<unknown>;
  select<T extends Record<string, unknown>>(sql: string, values?: readonly unknown[]): Promise<T[]>;
}

export class SqlPermissionRuleStore implements PermissionRuleStore {
  constructor(private readonly db: SqlStatements) {}

  async rulesFor(owner: Pick<PermissionOwner, 'type' | 'id'>): Promise<SavedPermissionRule[]> {
    const rows = await this.db.select<{ rule_key: string; action: string }>(
      'SELECT rule_key, action FROM permission_rules WHERE owner_type = $1 AND owner_id = $2',
      [owner.type, owner.id],
    );
    return rows.flatMap((row) =>
      row.action === 'allow' || row.action === 'deny' ? [{ ruleKey: row.rule_key, action: row.action }] : [],
    );
  }

  async saveAllowRule(owner: Pick<PermissionOwner, 'type' | 'id'>, ruleKey: string): Promise<void> {
    await this.db.execute(
      `INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, action, created_at)
       VALUES ($1, $2, $3, $4, 'allow', ${SQL_NOW})
       ON CONFLICT (owner_type, owner_id, rule_key)
       DO UPDATE SET action = excluded.action, created_at = excluded.created_at`,
      [createId(), owner.type, owner.id, ruleKey],
    );
  }
}

export function saveBypassAllRule(
  store: PermissionRuleStore,
  owner: Pick<PermissionOwner, 'type' | 'id'>,
): Promise<void> {
  return store.saveAllowRule(owner, ALL_TOOL_REQUESTS_RULE_KEY);
}
