import { describe, expect, it } from 'vitest';
import type { SkillCatalogSource, SourceSkill } from '../../src/skills/skill-commands';
import {
  customSources,
  refreshOutcome,
  sourceInput,
  sourceSkillInstallInput,
  sourceStatusLine,
} from '../../src/skills/skill-sources';

const source = (extra: Partial<SkillCatalogSource> = {}): SkillCatalogSource => ({
  id: 'src-1',
  kind: 'github_custom',
  name: 'acme/tools',
  label: 'Acme tools',
  sourceOwner: 'acme',
  sourceRepo: 'tools',
  enabled: true,
  requiresAuth: false,
  authStatus: 'none',
  ...extra,
});

const skill: SourceSkill = {
  id: 'row-1',
  sourceId: 'src-1',
  name: 'pdf-tools',
  skillPath: 'skills/pdf',
  packageRef: 'acme/tools@skills/pdf',
};

describe('the GitHub sources panel', () => {
  it('lists only the sources the user added', () => {
    const listed = [
      source({ id: 'github-direct', kind: 'github_direct' }),
      source(),
      source({ id: 'local-filesystem', kind: 'local_filesystem' }),
    ];
    expect(customSources(listed).map((entry) => entry.id)).toEqual(['src-1']);
  });

  it.each([
    [{ repo: '  ', sourceRef: 'main', label: 'x' }, { problem: 'Enter a GitHub repository like owner/repo or paste its URL.' }],
    [
      { repo: ' acme/tools ', sourceRef: ' ', label: '' },
      { input: { repo: 'acme/tools', sourceRef: null, label: null } },
    ],
    [
      { repo: 'https://github.com/acme/tools', sourceRef: ' v2 ', label: ' Acme ' },
      { input: { repo: 'https://github.com/acme/tools', sourceRef: 'v2', label: 'Acme' } },
    ],
  ])('reads the draft %j as %j', (draft, expected) => {
    expect(sourceInput(draft)).toEqual(expected);
  });

  it.each([
    [source(), null, 'Not listed yet.'],
    [source(), 1, '1 skill found.'],
    [source(), 3, '3 skills found.'],
    [source({ lastError: 'Repository not found.' }), 3, 'Last refresh failed: Repository not found.'],
  ])('says of a source what its last listing did (%#)', (listed, count, line) => {
    expect(sourceStatusLine(listed, count)).toBe(line);
  });

  it('reports a failed refresh with the reason while the cached skills stay', () => {
    expect(
      refreshOutcome({ source: source(), skills: [skill], refreshed: false, lastError: 'rate limited' }),
    ).toEqual({ ok: false, message: 'Could not refresh Acme tools: rate limited' });
    expect(refreshOutcome({ source: source(), skills: [skill], refreshed: true })).toEqual({
      ok: true,
      message: 'Acme tools: 1 skill found.',
    });
  });

  it('installs a skill from the repository and ref its source follows', () => {
    expect(sourceSkillInstallInput(source({ sourceRef: 'v2' }), skill)).toEqual({
      repo: 'acme/tools',
      sourceId: 'src-1',
      sourceRef: 'v2',
      skillPath: 'skills/pdf',
      skillName: 'pdf-tools',
      packageRef: 'acme/tools@skills/pdf',
      overwrite: false,
    });
  });
});
