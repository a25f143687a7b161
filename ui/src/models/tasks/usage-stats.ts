// The Usage Stats page's data: the queries over the usage tables for a range and filters, and
// the rules that turn their answers into tiles, heat-map cells and tooltips.
import type { SqlRunner } from '../../data/sql-session';
import { numberedMarkers } from '../../data/sql-lists';

export const USAGE_RANGES = [
  { days: 90, label: '90 days' },
  { days: 180, label: '180 days' },
  { days: 365, label: '1 year' },
] as const;

export type UsageGroupBy = 'provider_model' | 'provider' | 'model';
export type UsageHighlight = 'day' | 'week' | 'month';

export const USAGE_GROUPS: readonly { value: UsageGroupBy; label: string }[] = [
  { value: 'provider_model', label: 'Provider and model' },
  { value: 'provider', label: 'Provider' },
  { value: 'model', label: 'Model' },
];

export const USAGE_HIGHLIGHTS: readonly { value: UsageHighlight; label: string }[] = [
  { value: 'day', label: 'Day' },
  { value: 'week', label: 'Week' },
  { value: 'month', label: 'Month' },
];

export interface UsageFilters {
  rangeDays: number;
  groupBy: UsageGroupBy;
  highlight: UsageHighlight;
  cumulative: boolean;
  /** Provider keys; none chosen means all. */
  providers: string[];
  /** Models; none chosen means all. */
  models: string[];
}

export const DEFAULT_USAGE_FILTERS: UsageFilters = {
  rangeDays: 365,
  groupBy: 'provider_model',
  highlight: 'day',
  cumulative: false,
  providers: [],
  models: [],
};

export interface UsageRange {
  /** First and last day, "YYYY-MM-DD" in UTC. */
  start: string;
  end: string;
}

const DAY_MS = 86_400_000;
const dayOf = (time: number) => new Date(time).toISOString().slice(0, 10);
const timeOf = (day: string) => Date.parse(`${day}T00:00:00Z`);

/** The range of `days` days that ends today in UTC. */
export function usageRange(days: number, now: Date = new Date()): UsageRange {
  const end = dayOf(now.getTime());
  return { start: dayOf(timeOf(end) - (days - 1) * DAY_MS), end };
}

const PROVIDER_KEY = "COALESCE(provider_id, provider_name, provider_type, 'unknown')";
const PROVIDER_LABEL = "COALESCE(provider_name, provider_type, 'Unknown provider')";

/** The conditions every query shares; a choice filter is left out where its own choices are read. */
function conditions(
  filters: UsageFilters,
  range: UsageRange,
  use: { providers: boolean; models: boolean } = { providers: true, models: true },
): { where: string; values: unknown[] } {
  const values: unknown[] = [range.start, range.end];
  const parts = ['is_seeded = 0', 'substr(created_at, 1, 10) BETWEEN $1 AND $2'];
  if (use.providers && filters.providers.length > 0) {
    parts.push(`${PROVIDER_KEY} IN (${numberedMarkers(filters.providers.length, values.length + 1)})`);
    values.push(...filters.providers);
  }
  if (use.models && filters.models.length > 0) {
    parts.push(`model IN (${numberedMarkers(filters.models.length, values.length + 1)})`);
    values.push(...filters.models);
  }
  return { where: parts.join(' AND '), values };
}

export interface ProviderChoice {
  key: string;
  label: string;
}

export interface UsageBreakdownRow {
  label: string;
  totalTokens: number;
  requests: number;
}

export interface ToolRow {
  name: string;
  calls: number;
  failed: number;
}

export interface UsageStats {
  providerChoices: ProviderChoice[];
  modelChoices: string[];
  inputTokens: number;
  outputTokens: number;
  totalTokens: number;
  requests: number;
  /** Total tokens by day. */
  tokensByDay: Map<string, number>;
  breakdown: UsageBreakdownRow[];
  toolCalls: number;
  failedToolCalls: number;
  toolCallsByDay: Map<string, number>;
  topTools: ToolRow[];
}

const BREAKDOWN_LIMIT = 16;
const TOP_TOOLS_LIMIT = 12;

function breakdownColumns(groupBy: UsageGroupBy): { key: string; label: string } {
  switch (groupBy) {
    case 'provider':
      return { key: PROVIDER_KEY, label: `MAX(${PROVIDER_LABEL})` };
    case 'model':
      return { key: 'model', label: 'model' };
    case 'provider_model':
      return {
        key: `${PROVIDER_KEY} || char(0) || model`,
        label: `MAX(${PROVIDER_LABEL}) || ' / ' || model`,
      };
  }
}

const num = (value: unknown) => Number(value ?? 0) || 0;

const byDay = (rows: { day: string; amount: unknown }[]) =>
  new Map(rows.map((row) => [row.day, num(row.amount)]));

/** Runs the page's queries (in parallel) for the filters over the range. */
export async function loadUsageStats(
  db: Pick<SqlRunner, 'select'>,
  filters: UsageFilters,
  range: UsageRange,
): Promise<UsageStats> {
  const all = conditions(filters, range);
  const withoutProviders = conditions(filters, range, { providers: false, models: true });
  const withoutModels = conditions(filters, range, { providers: true, models: false });
  const group = breakdownColumns(filters.groupBy);
  const [providers, models, summary, tokenDays, breakdown, tools, toolDays, topTools] =
    await Promise.all([
      db.select<{ key: string; label: string }>(
        `SELECT ${PROVIDER_KEY} AS key, MAX(${PROVIDER_LABEL}) AS label FROM model_usage_events
         WHERE ${withoutProviders.where} GROUP BY key ORDER BY lower(label), key`,
        withoutProviders.values,
      ),
      db.select<{ model: string }>(
        `SELECT DISTINCT model FROM model_usage_events
         WHERE ${withoutModels.where} AND trim(model) <> '' ORDER BY lower(model), model`,
        withoutModels.values,
      ),
      db.select(
        `SELECT SUM(input_tokens) AS input, SUM(output_tokens) AS output,
                SUM(total_tokens) AS total, COUNT(*) AS requests
         FROM model_usage_events WHERE ${all.where}`,
        all.values,
      ),
      db.select<{ day: string; amount: unknown }>(
        `SELECT substr(created_at, 1, 10) AS day, SUM(total_tokens) AS amount
         FROM model_usage_events WHERE ${all.where} GROUP BY day`,
        all.values,
      ),
      db.select<{ label: string; total: unknown; requests: unknown }>(
        `SELECT ${group.label} AS label, SUM(total_tokens) AS total, COUNT(*) AS requests
         FROM model_usage_events WHERE ${all.where} GROUP BY ${group.key}
         ORDER BY total DESC, lower(label) LIMIT ${BREAKDOWN_LIMIT}`,
        all.values,
      ),
      db.select(
        `SELECT COUNT(*) AS calls, SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed
         FROM tool_call_usage_events WHERE ${all.where}`,
        all.values,
      ),
      db.select<{ day: string; amount: unknown }>(
        `SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS amount
         FROM tool_call_usage_events WHERE ${all.where} GROUP BY day`,
        all.values,
      ),
      db.select<{ name: string; calls: unknown; failed: unknown }>(
        `SELECT tool_name AS name, COUNT(*) AS calls,
                SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed
         FROM tool_call_usage_events WHERE ${all.where}
         GROUP BY tool_name ORDER BY calls DESC, tool_name LIMIT ${TOP_TOOLS_LIMIT}`,
        all.values,
      ),
    ]);
  const totals = summary[0] ?? {};
  const toolTotals = tools[0] ?? {};
  return {
    providerChoices: providers.map((row) => ({ key: row.key, label: row.label })),
    modelChoices: models.map((row) => row.model),
    inputTokens: num(totals.input),
    outputTokens: num(totals.output),
    totalTokens: num(totals.total),
    requests: num(totals.requests),
    tokensByDay: byDay(tokenDays),
    breakdown: breakdown.map((row) => ({
      label: row.label,
      totalTokens: num(row.total),
      requests: num(row.requests),
    })),
    toolCalls: num(toolTotals.calls),
    failedToolCalls: num(toolTotals.failed),
    toolCallsByDay: byDay(toolDays),
    topTools: topTools.map((row) => ({
      name: row.name,
      calls: num(row.calls),
      failed: num(row.failed),
    })),
  };
}

/** "{x}k", "{x}M", "{x}B" from a thousand on (one decimal below 10), else the local format. */
export function formatUsageCount(value: number): string {
  for (const [unit, suffix] of [
    [1e9, 'B'],
    [1e6, 'M'],
    [1e3, 'k'],
  ] as const) {
    if (value >= unit) {
      const scaled = value / unit;
      return `${scaled < 10 ? scaled.toFixed(1) : Math.round(scaled)}${suffix}`;
    }
  }
  return value.toLocaleString();
}

/** The heat-map level of a day: 0 without a value, else 1 to 4 relative to the largest day. */
export function heatLevel(value: number, largest: number): number {
  if (!(value > 0) || !(largest > 0)) return 0;
  const share = value / largest;
  return share >= 0.78 ? 4 : share >= 0.48 ? 3 : share >= 0.22 ? 2 : 1;
}

export interface HeatCell {
  day: string;
  /** False for the days of the first and last week that lie outside the range. */
  inRange: boolean;
  value: number;
  level: number;
  tooltip: string;
}

function periodOf(day: string, highlight: UsageHighlight): string {
  if (highlight === 'month') return day.slice(0, 7);
  if (highlight === 'week') {
    const time = timeOf(day);
    return dayOf(time - new Date(time).getUTCDay() * DAY_MS);
  }
  return day;
}

/**
 * The calendar of the range in weeks from Sunday (UTC), each week seven cells. Tooltips read the
 * day's value, the highlight period's total (" this week", " this month") or, cumulative, the
 * running total.
 */
export function heatCalendar(
  values: ReadonlyMap<string, number>,
  range: UsageRange,
  options: { highlight: UsageHighlight; cumulative: boolean },
): HeatCell[][] {
  const first = timeOf(range.start);
  const last = timeOf(range.end);
  const start = first - new Date(first).getUTCDay() * DAY_MS;
  const largest = Math.max(0, ...values.values());
  const periodTotals = new Map<string, number>();
  for (const [day, value] of values) {
    const period = periodOf(day, options.highlight);
    periodTotals.set(period, (periodTotals.get(period) ?? 0) + value);
  }
  const suffix = { day: '', week: ' this week', month: ' this month' }[options.highlight];
  const weeks: HeatCell[][] = [];
  let running = 0;
  for (let time = start; time <= last; time += 7 * DAY_MS) {
    const week: HeatCell[] = [];
    for (let offset = 0; offset < 7; offset += 1) {
      const day = dayOf(time + offset * DAY_MS);
      const inRange = time + offset * DAY_MS >= first && time + offset * DAY_MS <= last;
      const value = inRange ? (values.get(day) ?? 0) : 0;
      running += value;
      const shown = options.cumulative
        ? `${formatUsageCount(running)} cumulative`
        : `${formatUsageCount(periodTotals.get(periodOf(day, options.highlight)) ?? 0)}${suffix}`;
      week.push({
        day,
        inRange,
        value,
        level: heatLevel(value, largest),
        tooltip: `${day}: ${shown}`,
      });
    }
    weeks.push(week);
  }
  return weeks;
}
