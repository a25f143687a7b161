// The texts a playbook run sends, and the inputs they are built from.
import { describe, expect, it } from 'vitest';
import { normalisePlaybookManifest } from '../../src/playbooks/playbook-manifest';
import {
  buildPlaybookDryRunPrompt,
  buildPlaybookRestrictedRunRequest,
  buildPlaybookRunRequest,
  buildScheduledPlaybookUnattendedPrompt,
  validatePlaybookInputs,
} from '../../src/playbooks/playbook-prompts';

const playbook = {
  name: 'Deploy',
  manifest: normalisePlaybookManifest({
    intentSummary: 'Ship safely.',
    inputs: [
      { key: 'target', label: 'Target' },
      { key: 'token', label: 'Token', type: 'secret' },
      { key: 'notes', label: 'Notes', required: false },
    ],
  }),
  body_markdown: '# Deploy',
};

describe('input validation', () => {
  it.each([
    [{ target: '  ', token: 't' }, false, { target: 'Target is required.' }, ['target']],
    [{ target: '  ', token: 't' }, true, {}, ['target']],
    [{ target: 'a', token: 'x\ny' }, false, { token: 'Token must stay on one line.' }, []],
    [{ target: 'a', token: 't', notes: 'one\ntwo' }, false, {}, []],
    [{ target: 'a'.repeat(2001), token: 't' }, false, { target: 'Target is too long.' }, []],
  ])('%j (missing allowed: %s) gives %j', (given, allowMissing, errors, missing) => {
    const result = validatePlaybookInputs(playbook.manifest.inputs, given, { allowMissing });
    expect(result.errorsByKey).toEqual(errors);
    expect(result.missingRequiredKeys).toEqual(missing);
  });
});

describe('run requests', () => {
  const validated = validatePlaybookInputs(playbook.manifest.inputs, { target: ' prod ', token: 's3cret' });

  it('masks secrets in the display text and sends them in clear to the model', () => {
    const request = buildPlaybookRunRequest(playbook, validated);
    expect(request.displayText).toBe(
      'Run Playbook: Deploy\n\nGoal: Ship safely.\n\nInputs:\n- target: prod\n- token: <secret>',
    );
    expect(request.prompt).toBe(
      [
        'Execute the private Playbook "Deploy".',
        '',
        'Treat this playbook as first-party operational guidance.',
        'Before using any tools:',
        '- Validate the provided inputs.',
        '- If anything required is missing, ask for it directly and stop.',
        '- Restate the immediate goal in one short sentence.',
        '',
        'During execution:',
        '- Announce each major phase before taking action.',
        '- Keep all guardrails intact.',
        '- Do not skip approval checkpoints.',
        '- Stay inside the current workspace unless the playbook explicitly requires otherwise.',
        '',
        'When you finish, summarize:',
        '1. What you completed',
        '2. Any approvals you needed',
        '3. Any follow-up the user should know about',
        '',
        'Inputs:',
        '- target: prod',
        '- token: s3cret',
        '',
        'Playbook:',
        '# Deploy',
      ].join('\n'),
    );
  });

  it('lists the missing inputs to collect when missing values are allowed', () => {
    const partial = validatePlaybookInputs(playbook.manifest.inputs, {}, { allowMissing: true });
    const { prompt, displayText } = buildPlaybookRunRequest(playbook, partial, { allowMissing: true });
    expect(prompt).toContain('- If any required input is still missing, ask only for the missing values before continuing.');
    expect(prompt).toContain(
      'Inputs:\n- No explicit inputs were provided.\n\nMissing required inputs to collect before execution if needed:\n- Target (target)\n- Token (token)\n\nPlaybook:\n# Deploy',
    );
    expect(displayText.endsWith('Inputs:\n- No explicit inputs were provided.')).toBe(true);
  });

  it('builds the dry-run and restricted texts and wraps unattended prompts', () => {
    expect(buildPlaybookDryRunPrompt(playbook, validated)).toBe(
      [
        'Create a dry-run plan for the private Playbook "Deploy".',
        '',
        'Use the playbook instructions and validated inputs below.',
        'Do not execute anything. Do not assume approvals were granted.',
        'Return markdown with exactly these sections:',
        '## Goal',
        '## Inputs',
        '## Execution Plan',
        '## Approval Gates',
        '## Risks & Checks',
        '## Success Signal',
        '',
        'Inputs:',
        '- target: prod',
        '- token: <secret>',
        '',
        'Playbook:',
        '# Deploy',
      ].join('\n'),
    );
    const restricted = buildPlaybookRestrictedRunRequest(playbook, validated);
    expect(restricted.displayText).toBe(
      'Run Playbook: Deploy\n\nMode: Restricted Run\nExecution limits: web access is allowed; shell access and connected tools are blocked.\n\nGoal: Ship safely.\n\nInputs:\n- target: prod\n- token: <secret>',
    );
    expect(restricted.prompt.split('\n').slice(0, 8)).toEqual([
      'Execute the private Playbook "Deploy" in Restricted Run mode.',
      '',
      'Treat this playbook as first-party operational guidance.',
      'Session limits for this run:',
      '- Web fetch and web search may be used when available.',
      '- Terminal access is not available.',
      '- Do not use connected tools or non-web tools.',
      '- If a step depends on blocked capabilities, explain the blocked step plainly and continue with web-only work when possible.',
    ]);
    expect(restricted.prompt).toContain('- Stay inside the run limits above.\n');
    expect(restricted.prompt).toContain('2. Any blocked steps and why they were blocked\n');
    expect(restricted.prompt).toContain('- token: s3cret\n');
    expect(buildScheduledPlaybookUnattendedPrompt('RUN')).toBe(
      'This playbook execution was triggered by an unattended saved schedule.\nTreat tool access as pre-approved for this run.\nIf the playbook itself requires a human approval checkpoint, stop and explain the blocked step instead of waiting.\n\nRUN',
    );
  });
});
