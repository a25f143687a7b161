// The line that sums up a preflight: files checked and picked, symbols mapped, and what the brief
// added.
import { describe, expect, it } from 'vitest';
import { parseContextScoutBrief } from '../../../src/agent/context-scout/brief';
import { scoutSummaryLine } from '../../../src/agent/context-scout/model-input';
import type { ContextScoutScan } from '../../../src/agent/context-scout/scan-records';

const scan = (filesSelected: number, symbolsFound: number): ContextScoutScan => ({
  workspacePath: '/ws',
  filesChecked: 12,
  filesSelected,
  symbolsFound,
  enabledLanguages: ['typescript'],
  hits: [],
  projectMap: [],
});

const hints = [{ path: 'src/a.ts' }, { path: 'src/b.ts' }];
const brief = (answer: object) => parseContextScoutBrief(JSON.stringify(answer), 0);

describe('the preflight summary line', () => {
  it.each([
    ['no brief', scan(3, 7), null, 'Checked 12 files. Picked 3. Mapped 7 symbols.'],
    ['no symbols', scan(2, 0), null, 'Checked 12 files. Picked 2. Mapped 0 symbols.'],
    [
      'a refined prompt with hints',
      scan(2, 4),
      brief({ refinedPrompt: 'Fix it.', suggestions: hints }),
      'Checked 12 files. Picked 2. Mapped 4 symbols. Prepared task brief with 2 file hints.',
    ],
    [
      'a refined prompt alone',
      scan(2, 4),
      brief({ refinedPrompt: 'Fix it.' }),
      'Checked 12 files. Picked 2. Mapped 4 symbols. Prepared task brief.',
    ],
    [
      'hints alone',
      scan(2, 0),
      brief({ suggestions: hints }),
      'Checked 12 files. Picked 2. Mapped 0 symbols. Added 2 file hints.',
    ],
    [
      'findings alone',
      scan(1, 1),
      brief({ findings: ['The cache is stale.'] }),
      'Checked 12 files. Picked 1. Mapped 1 symbols. Prepared task brief.',
    ],
    [
      'no picked files and a brief',
      scan(0, 0),
      brief({ refinedPrompt: 'Fix it.', suggestions: hints }),
      'Checked 12 files. Prepared task brief. No close file matches.',
    ],
    ['no picked files', scan(0, 0), null, 'Checked 12 files. No close matches.'],
  ])('reads %s', (_, picked, withBrief, line) => {
    expect(scoutSummaryLine(picked, withBrief)).toBe(line);
  });
});
