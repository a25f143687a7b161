import { describe, expect, it } from 'vitest';
import { keptWorkspaceText } from '../../src/agents/agent-delete';
import type { BotRecord } from '../../src/agents/bot-types';

const record = (fields: Partial<BotRecord>) => fields as BotRecord;

describe('keptWorkspaceText', () => {
  it.each([
    [
      { workspace_mode: 'managed', workspace_path: '/home/u/.vesktarn/workspaces/b1' },
      'Its private workspace folder stays on this device: /home/u/.vesktarn/workspaces/b1. Remove it yourself once you no longer need the files in it.',
    ],
    [{ workspace_mode: 'custom', workspace_path: '/home/u/project' }, 'Its work folder stays as it is: /home/u/project'],
    [{ workspace_mode: 'managed', workspace_path: null }, null],
  ] as const)('%j', (fields, text) => {
    expect(keptWorkspaceText(record(fields as Partial<BotRecord>))).toBe(text);
  });
});
