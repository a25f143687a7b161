import { useEffect, useMemo, useState } from 'react';
import { getAppDb } from '../../data/app-db';
import type { SqlRunner } from '../../data/sql-session';
import { toolDisplayName } from '../../tools';
import {
  DEFAULT_USAGE_FILTERS,
  formatUsageCount,
  heatCalendar,
  loadUsageStats,
  USAGE_GROUPS,
  USAGE_HIGHLIGHTS,
  USAGE_RANGES,
  usageRange,
  type UsageFilters,
  type UsageGroupBy,
  type UsageHighlight,
  type UsageRange,
  type UsageStats as Stats,
} from '../../models/tasks/usage-stats';
import '../../models/tasks/usage-stats.css';

function Tile(props: { label: string; value: number; detail?: string }) {
  return (
    <div className="usage-tile" data-tile={props.label}>
      <span className="usage-tile__label">{props.label}</span>
      <strong>{formatUsageCount(props.value)}</strong>
      {props.detail && <span className="usage-tile__detail">{props.detail}</span>}
    </div>
  );
}

function HeatMap(props: {
  title: string;
  hint: string;
  values: ReadonlyMap<string, number>;
  range: UsageRange;
  filters: UsageFilters;
}) {
  const weeks = heatCalendar(props.values, props.range, props.filters);
  return (
    <figure className="usage-heatmap" aria-label={props.title}>
      <figcaption>
        <strong>{props.title}</strong> <span className="settings-hint">{props.hint}</span>
      </figcaption>
      <div className="usage-heatmap__weeks">
        {weeks.map((week) => (
          <div className="usage-heatmap__week" key={week[0]!.day}>
            {week.map((cell) => (
              <span
                key={cell.day}
                className="usage-heatmap__cell"
                data-level={cell.inRange ? cell.level : undefined}
                title={cell.inRange ? cell.tooltip : undefined}
              />
            ))}
          </div>
        ))}
      </div>
    </figure>
  );
}

/** A multi-select over checkboxes; nothing ticked means all. */
function Choices(props: {
  label: string;
  allLabel: string;
  choices: readonly { key: string; label: string }[];
  chosen: readonly string[];
  onChange: (chosen: string[]) => void;
}) {
  const { chosen } = props;
  return (
    <details className="usage-choices">
      <summary>
        {props.label}: {chosen.length === 0 ? props.allLabel : `${chosen.length} selected`}
      </summary>
      {props.choices.map((choice) => (
        <label key={choice.key}>
          <input
            type="checkbox"
            checked={chosen.includes(choice.key)}
            onChange={(event) =>
              props.onChange(
                event.target.checked
                  ? [...chosen, choice.key]
                  : chosen.filter((key) => key !== choice.key),
              )
            }
          />
          {choice.label}
        </label>
      ))}
    </details>
  );
}

export interface UsageStatsProps {
  /** The database to read; the application's by default. */
  db?: () => Promise<Pick<SqlRunner, 'select'>>;
  now?: () => Date;
}

/** The settings page "Usage Stats": provider-reported tokens and tool calls over a range. */
export function UsageStats({ db = getAppDb, now = () => new Date() }: UsageStatsProps) {
  const [filters, setFilters] = useState<UsageFilters>(DEFAULT_USAGE_FILTERS);
  const [stats, setStats] = useState<Stats | null>(null);
  const [failed, setFailed] = useState(false);
  // The range is fixed when the range filter is chosen; a new day shows with the next choice.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const range = useMemo(() => usageRange(filters.rangeDays, now()), [filters.rangeDays]);
  const change = (patch: Partial<UsageFilters>) => setFilters((current) => ({ ...current, ...patch }));

  useEffect(() => {
    let current = true;
    db()
      .then((database) => loadUsageStats(database, filters, range))
      .then(
        (loaded) => {
          if (!current) return;
          setStats(loaded);
          setFailed(false);
        },
        (error: unknown) => {
          if (!current) return;
          console.warn('[usage] failed to load usage stats', error);
          setFailed(true);
        },
      );
    return () => {
      current = false;
    };
  }, [db, filters, range]);

  const largest = Math.max(0, ...(stats?.breakdown.map((row) => row.totalTokens) ?? []));
  return (
    <section className="settings-section usage-stats" aria-label="Usage Stats">
      <h2>Usage Stats</h2>
      <p className="settings-hint">Token totals use counts reported by the selected model provider.</p>
      <div className="usage-filters">
        <select
          name="usage_range"
          aria-label="Range"
          value={filters.rangeDays}
          onChange={(event) => change({ rangeDays: Number(event.target.value) })}
        >
          {USAGE_RANGES.map((option) => (
            <option key={option.days} value={option.days}>
              {option.label}
            </option>
          ))}
        </select>
        <label>
          Group by{' '}
          <select
            name="usage_group_by"
            value={filters.groupBy}
            onChange={(event) => change({ groupBy: event.target.value as UsageGroupBy })}
          >
            {USAGE_GROUPS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Highlight{' '}
          <select
            name="usage_highlight"
            value={filters.highlight}
            onChange={(event) => change({ highlight: event.target.value as UsageHighlight })}
          >
            {USAGE_HIGHLIGHTS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input
            type="checkbox"
            name="usage_cumulative"
            checked={filters.cumulative}
            onChange={(event) => change({ cumulative: event.target.checked })}
          />
          Cumulative
        </label>
        <Choices
          label="Providers"
          allLabel="All providers"
          choices={stats?.providerChoices ?? []}
          chosen={filters.providers}
          onChange={(providers) => change({ providers })}
        />
        <Choices
          label="Models"
          allLabel="All models"
          choices={(stats?.modelChoices ?? []).map((model) => ({ key: model, label: model }))}
          chosen={filters.models}
          onChange={(models) => change({ models })}
        />
      </div>
      {failed && (
        <p className="settings-error" role="alert">
          Usage stats could not be loaded.
        </p>
      )}
      {stats && (
        <>
          <div className="usage-tiles">
            <Tile label="Total tokens" value={stats.totalTokens} detail={`${stats.requests} requests`} />
            <Tile label="Input" value={stats.inputTokens} />
            <Tile label="Output" value={stats.outputTokens} />
            <Tile
              label="Tool calls"
              value={stats.toolCalls}
              detail={`${stats.failedToolCalls} failed`}
            />
          </div>
          <HeatMap
            title="Token usage"
            hint="Daily provider-reported token totals."
            values={stats.tokensByDay}
            range={range}
            filters={filters}
          />
          <HeatMap
            title="Tool-call frequency"
            hint="Daily tool activity for the selected filters."
            values={stats.toolCallsByDay}
            range={range}
            filters={filters}
          />
          <div className="usage-list" aria-label="Breakdown">
            <h3>Breakdown</h3>
            <p className="settings-hint">Ranked by token volume for the selected filters.</p>
            {stats.breakdown.length === 0 ? (
              <p>No token usage in this range.</p>
            ) : (
              <ul>
                {stats.breakdown.map((row) => (
                  <li key={row.label}>
                    <span>{row.label}</span>
                    <span
                      className="usage-bar"
                      style={{ width: `${Math.max(3, (row.totalTokens / largest) * 100)}%` }}
                    />
                    <span>
                      {formatUsageCount(row.totalTokens)} · {row.requests} req
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <div className="usage-list" aria-label="Top tools">
            <h3>Top tools</h3>
            <p className="settings-hint">Tool calls recorded during assistant replies.</p>
            {stats.topTools.length === 0 ? (
              <p>No tool calls in this range.</p>
            ) : (
              <ul>
                {stats.topTools.map((tool) => (
                  <li key={tool.name}>
                    <span>{toolDisplayName(tool.name)}</span>
                    <span>{formatUsageCount(tool.calls)}</span>
                    <span>{tool.failed > 0 ? `${tool.failed} failed` : 'ok'}</span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </>
      )}
    </section>
  );
}
