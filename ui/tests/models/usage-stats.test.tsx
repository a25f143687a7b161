// The Usage Stats page over the usage tables as the backend creates them: what the queries count
// for a range and filters, and how numbers, heat levels and tooltips read.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  DEFAULT_USAGE_FILTERS,
  formatUsageCount,
  heatCalendar,
  heatLevel,
  loadUsageStats,
  usageRange,
  type UsageFilters,
} from '../../src/models/tasks/usage-stats';
import { UsageStats } from '../../src/app/settings/UsageStats';
import { TestScreen } from '../support/dom';
import { openUsageTestDb, type UsageTestDb } from '../support/usage-db';

const now = new Date('2026-03-10T12:00:00Z');
let db: UsageTestDb;

const selector = (target: UsageTestDb) => ({
  async select<T>(sql: string, values: readonly unknown[] = []): Promise<T[]> {
    const statement = target.raw.prepare(sql);
    statement.bind(values as (string | number | null)[]);
    const rows: T[] = [];
    while (statement.step()) rows.push(statement.getAsObject() as T);
    statement.free();
    return rows;
  },
});

let idCounter = 0;
function usage(
  day: string,
  fields: { provider?: [string | null, string | null, string | null]; model: string; input: number; output: number; seeded?: boolean },
) {
  const [id, name, type] = fields.provider ?? ['p1', 'Work', 'openai'];
  db.raw.run(
    `INSERT INTO model_usage_events (id, task, provider_id, provider_name, provider_type, model,
       input_tokens, output_tokens, total_tokens, is_seeded, created_at)
     VALUES ($1, 'chat_turn', $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
    [
      `u${(idCounter += 1)}`,
      id,
      name,
      type,
      fields.model,
      fields.input,
      fields.output,
      fields.input + fields.output,
      fields.seeded ? 1 : 0,
      `${day}T08:00:00.000Z`,
    ],
  );
}

function toolCall(day: string, name: string, status: string, seeded = false) {
  db.raw.run(
    `INSERT INTO tool_call_usage_events (id, tool_name, status, provider_id, model, is_seeded, created_at)
     VALUES ($1, $2, $3, 'p1', 'gpt-a', $4, $5)`,
    [`t${(idCounter += 1)}`, name, status, seeded ? 1 : 0, `${day}T09:00:00.000Z`],
  );
}

beforeEach(() => {
  db = openUsageTestDb();
  usage('2026-03-10', { model: 'gpt-a', input: 100, output: 50 });
  usage('2026-03-09', { model: 'gpt-b', input: 800, output: 200 });
  usage('2025-11-01', { provider: [null, null, 'ollama'], model: 'llama', input: 20, output: 10 });
  usage('2026-03-10', { model: 'gpt-a', input: 90000, output: 9999, seeded: true });
  usage('2025-03-10', { model: 'gpt-a', input: 4000, output: 1000 });
  toolCall('2026-03-10', 'shell', 'completed');
  toolCall('2026-03-10', 'shell', 'completed');
  toolCall('2026-03-09', 'read_file', 'failed');
  toolCall('2026-03-09', 'read_file', 'failed', true);
});

const load = (filters: Partial<UsageFilters> = {}) => {
  const chosen = { ...DEFAULT_USAGE_FILTERS, ...filters };
  return loadUsageStats(selector(db), chosen, usageRange(chosen.rangeDays, now));
};

describe('the usage queries', () => {
  it('counts a year of unseeded rows ending today, by provider and model', async () => {
    expect(usageRange(365, now)).toEqual({ start: '2025-03-11', end: '2026-03-10' });
    const stats = await load();
    expect(stats).toMatchObject({
      inputTokens: 920,
      outputTokens: 260,
      totalTokens: 1180,
      requests: 3,
      toolCalls: 3,
      failedToolCalls: 1,
      providerChoices: [
        { key: 'ollama', label: 'ollama' },
        { key: 'p1', label: 'Work' },
      ],
      modelChoices: ['gpt-a', 'gpt-b', 'llama'],
      breakdown: [
        { label: 'Work / gpt-b', totalTokens: 1000, requests: 1 },
        { label: 'Work / gpt-a', totalTokens: 150, requests: 1 },
        { label: 'ollama / llama', totalTokens: 30, requests: 1 },
      ],
      topTools: [
        { name: 'shell', calls: 2, failed: 0 },
        { name: 'read_file', calls: 1, failed: 1 },
      ],
    });
    expect([...stats.tokensByDay]).toEqual(
      expect.arrayContaining([
        ['2026-03-10', 150],
        ['2026-03-09', 1000],
      ]),
    );
  });

  it.each([
    [{ providers: ['p1'], groupBy: 'model' as const }, 1150, ['gpt-b', 'gpt-a']],
    [{ models: ['llama'], groupBy: 'provider' as const }, 30, ['ollama']],
    [{ rangeDays: 90 }, 1150, ['Work / gpt-b', 'Work / gpt-a']],
  ])('with %j counts %i tokens grouped as %j', async (filters, total, labels) => {
    const stats = await load(filters);
    expect(stats.totalTokens).toBe(total);
    expect(stats.breakdown.map((row) => row.label)).toEqual(labels);
  });

  it('keeps the provider choices open while providers are filtered, and narrows the models', async () => {
    const stats = await load({ providers: ['p1'] });
    expect(stats.providerChoices.map((choice) => choice.key)).toEqual(['ollama', 'p1']);
    expect(stats.modelChoices).toEqual(['gpt-a', 'gpt-b']);
  });
});

describe('numbers and heat maps', () => {
  it.each([
    [999, '999'],
    [1000, '1.0k'],
    [12_345, '12k'],
    [1_500_000, '1.5M'],
    [2_000_000_000, '2.0B'],
  ])('writes %i as %s', (value, text) => {
    expect(formatUsageCount(value)).toBe(text);
  });

  it.each([
    [0, 10, 0],
    [10, 10, 4],
    [7.8, 10, 4],
    [7.7, 10, 3],
    [4.8, 10, 3],
    [2.2, 10, 2],
    [2.1, 10, 1],
  ])('gives %d of a largest %d the level %i', (value, largest, level) => {
    expect(heatLevel(value, largest)).toBe(level);
  });

  it.each([
    [{ highlight: 'day' as const, cumulative: false }, '2026-03-09: 7'],
    [{ highlight: 'week' as const, cumulative: false }, '2026-03-09: 10 this week'],
    [{ highlight: 'month' as const, cumulative: false }, '2026-03-09: 15 this month'],
    [{ highlight: 'day' as const, cumulative: true }, '2026-03-09: 12 cumulative'],
  ])('lays the days out in weeks from Sunday; with %j a tooltip reads %s', (options, tooltip) => {
    const values = new Map([
      ['2026-03-05', 5],
      ['2026-03-09', 7],
      ['2026-03-10', 3],
    ]);
    const weeks = heatCalendar(values, { start: '2026-03-04', end: '2026-03-10' }, options);
    expect(weeks.map((week) => week[0]!.day)).toEqual(['2026-03-01', '2026-03-08']);
    expect(weeks.flat().filter((cell) => cell.inRange).map((cell) => cell.day)).toEqual([
      '2026-03-04',
      '2026-03-05',
      '2026-03-06',
      '2026-03-07',
      '2026-03-08',
      '2026-03-09',
      '2026-03-10',
    ]);
    const monday = weeks[1]![1]!;
    expect(monday).toMatchObject({ day: '2026-03-09', value: 7, level: 4, tooltip });
  });
});

describe('the Usage Stats page', () => {
  it('shows the tiles, the breakdown and the tools of the range', async () => {
    const screen = new TestScreen();
    screen.render(<UsageStats db={async () => selector(db)} now={() => now} />);
    await screen.settle();
    expect(screen.text).toContain('Token totals use counts reported by the selected model provider.');
    expect(screen.container.querySelector('[data-tile="Total tokens"]')?.textContent).toBe(
      'Total tokens1.2k3 requests',
    );
    expect(screen.container.querySelector('[data-tile="Tool calls"]')?.textContent).toBe(
      'Tool calls31 failed',
    );
    expect(screen.text).toContain('Work / gpt-b');
    expect(screen.text).toContain('1 failed');
    screen.type('usage_range', '90');
    screen.type('usage_group_by', 'provider');
    await screen.settle();
    expect(screen.text).toContain('Work1.1k · 2 req');
    screen.unmount();
  });

  it('says so when nothing was used, and when loading failed', async () => {
    const screen = new TestScreen();
    screen.render(<UsageStats db={async () => selector(openUsageTestDb())} now={() => now} />);
    await screen.settle();
    expect(screen.text).toContain('No token usage in this range.');
    expect(screen.text).toContain('No tool calls in this range.');
    screen.render(
      <UsageStats
        key="failing"
        db={async () => {
          throw new Error('no database');
        }}
        now={() => now}
      />,
    );
    await screen.settle();
    expect(screen.text).toContain('Usage stats could not be loaded.');
    screen.unmount();
  });
});
