// The filters that lists of tasks and of their runs share.
import type { JobKind } from './task-types';

export interface JobFilter {
  jobKind?: JobKind;
  resourceKind?: string | null;
  resourceId?: string | null;
}

/** SQL conditions of a filter (`resource_*` compared with IS, so null matches null). */
export function jobFilterSql(filter: JobFilter): { conditions: string[]; values: unknown[] } {
  const conditions: string[] = [];
  const values: unknown[] = [];
  const add = (sql: string, value: unknown) => {
    values.push(value);
    conditions.push(sql.replace('?', `$${values.length}`));
  };
  if (filter.jobKind !== undefined) add('job_kind = ?', filter.jobKind);
  if (filter.resourceKind !== undefined) add('resource_kind IS ?', filter.resourceKind);
  if (filter.resourceId !== undefined) add('resource_id IS ?', filter.resourceId);
  return { conditions, values };
}

export const whereSql = (conditions: string[]) =>
  conditions.length ? `WHERE ${conditions.join(' AND ')}` : '';
