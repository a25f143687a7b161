import { describe, expect, it } from 'vitest';
import {
  addDataProtectionRun,
  normalizeDataProtectionStats,
  summarizeDataProtectionStats,
} from '../../src/data-protection/stats';

describe('statistics', () => {
  it('normalises what is stored', () => {
    const stats = normalizeDataProtectionStats({
      promptsChecked: 3.7,
      promptsProtected: -2,
      cleanPrompts: 'many',
      toolOutputsChecked: Number.POSITIVE_INFINITY,
      categories: { private_email: 2, ' ': 4, secret: 0, private_url: 'x' },
      lastRunAt: 'not a time',
      lastProtectedAt: '2026-01-02T03:04:05.000Z',
    });
    expect(stats).toEqual({
      version: 1,
      promptsChecked: 3,
      promptsProtected: 0,
      cleanPrompts: 0,
      toolOutputsChecked: 0,
      toolOutputsProtected: 0,
      cleanToolOutputs: 0,
      privateItemsRedacted: 0,
      categories: { private_email: 2 },
      lastRunAt: null,
      lastProtectedAt: '2026-01-02T03:04:05.000Z',
    });
    expect(normalizeDataProtectionStats(null).categories).toEqual({});
  });

  it('counts runs and sums them up', () => {
    const at = new Date('2026-05-01T10:00:00.000Z');
    let stats = normalizeDataProtectionStats(null);
    stats = addDataProtectionRun(
      stats,
      { changed: true, spans: [{ start: 0, end: 1, label: 'private_email' }, { start: 2, end: 3, label: 'secret' }] },
      at,
      'prompt',
    );
    stats = addDataProtectionRun(stats, { changed: false, spans: [] }, at, 'tool_output');
    stats = addDataProtectionRun(stats, { changed: true, spans: [{ start: 0, end: 1, label: 'secret' }] }, at, 'tool_output');
    stats = addDataProtectionRun(stats, { changed: false, spans: [] }, new Date('2026-05-02T00:00:00.000Z'), 'prompt');
    expect(stats).toMatchObject({
      promptsChecked: 2,
      promptsProtected: 1,
      cleanPrompts: 1,
      toolOutputsChecked: 2,
      toolOutputsProtected: 1,
      cleanToolOutputs: 1,
      privateItemsRedacted: 3,
      categories: { private_email: 1, secret: 2 },
      lastRunAt: '2026-05-02T00:00:00.000Z',
      lastProtectedAt: '2026-05-01T10:00:00.000Z',
    });
    expect(summarizeDataProtectionStats(stats)).toEqual({
      protectionRate: 50,
      topCategory: 'secret',
      topCategoryLabel: 'Secret',
      topCategoryCount: 2,
    });
  });

  it('breaks a tie of categories by name and rates an empty record 0', () => {
    const stats = normalizeDataProtectionStats({ categories: { secret: 2, private_email: 2 } });
    expect(summarizeDataProtectionStats(stats).topCategory).toBe('private_email');
    expect(summarizeDataProtectionStats(stats).protectionRate).toBe(0);
  });
});
