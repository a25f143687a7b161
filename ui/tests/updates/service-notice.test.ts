import { describe, expect, it } from 'vitest';
import {
  matchTargets,
  noticeIsShown,
  readDismissedRevision,
  readServiceUpdateNotice,
  targetVersionText,
  type UpdateTarget,
} from '../../src/updates/service-notice';
import { contextSaverTarget, managedTarget } from '../../src/updates/service-targets';

const ollama = managedTarget({
  id: 'ollama',
  kind: 'local_ai',
  name: 'Ollama',
  install_state: 'installed',
  version: '0.5.0',
  capabilities_json: '{"update":true}',
  config_json: null,
});
const proxy = managedTarget({
  id: 'egress',
  kind: 'network_proxy',
  name: 'Egress proxy',
  install_state: 'installed',
  version: '1.0.0',
  capabilities_json: '{"update":false}',
  config_json: '{"engine":"podman"}',
});
const trimming = contextSaverTarget({
  supported: true,
  installed: false,
  installed_version: null,
  latest_version: null,
  update_available: false,
  error: null,
});
const targets: UpdateTarget[] = [ollama, proxy, trimming];

describe('reading the notice', () => {
  it('takes either spelling, trims texts and drops entries without an id', () => {
    expect(
      readServiceUpdateNotice({
        revision: 3,
        published_at: '2025-03-01',
        notes: '  New runtimes  ',
        targets: [
          { service_id: 'Local AI', latest_version: '0.6.0', displayName: ' Ollama ', note: ' ' },
          { name: 'no id' },
          'text',
        ],
      }),
    ).toEqual({
      revision: 3,
      schemaVersion: 1,
      publishedAt: '2025-03-01',
      note: 'New runtimes',
      services: [{ id: 'Local AI', revision: null, latestVersion: '0.6.0', note: null, name: 'Ollama' }],
    });
  });

  it.each([[{}], [{ revision: 0 }], [{ revision: 1.5 }], [{ revision: '2' }], [[1]], [null]])(
    'has no notice without a positive revision: %j',
    (document) => {
      expect(readServiceUpdateNotice(document)).toBeNull();
    },
  );
});

describe('matching the targets', () => {
  it('matches by normalised id or alias and compares the versions', () => {
    const notice = readServiceUpdateNotice({
      revision: 2,
      note: 'Updates are out.',
      services: [
        { id: ' LOCAL_AI ', latestVersion: '0.6.0', name: 'Ollama runtime' },
        { id: 'vuvaviz', latestVersion: '1.0.0' },
      ],
    })!;
    const matched = matchTargets(notice, targets);
    expect(matched.map(({ id, name, hasUpdate, latestVersion, note }) => ({ id, name, hasUpdate, latestVersion, note }))).toEqual([
      { id: 'ollama', name: 'Ollama runtime', hasUpdate: true, latestVersion: '0.6.0', note: 'Updates are out.' },
      { id: 'egress', name: 'Egress proxy', hasUpdate: false, latestVersion: '1.0.0', note: 'Updates are out.' },
      { id: 'context-saver', name: 'Output Trimming', hasUpdate: false, latestVersion: null, note: 'Updates are out.' },
    ]);
    expect(noticeIsShown(notice, matched, 0)).toBe(true);
    expect(noticeIsShown(notice, matched, 2)).toBe(false);
  });

  it('without a services list marks every installed target, shown when one can update', () => {
    const notice = readServiceUpdateNotice({ revision: 5 })!;
    const matched = matchTargets(notice, targets);
    expect(matched.map((target) => target.hasUpdate)).toEqual([true, true, false]);
    expect(noticeIsShown(notice, matched, 4)).toBe(true);
    expect(noticeIsShown(notice, matchTargets(notice, [proxy, trimming]), 4)).toBe(false);
  });

  it('reads the dismissed revision as a positive integer, else 0', () => {
    expect([readDismissedRevision('3'), readDismissedRevision('-1'), readDismissedRevision('x'), readDismissedRevision(null)]).toEqual([3, 0, 0, 0]);
  });

  it.each([
    ['0.5.0', '0.6.0', '0.5.0 to 0.6.0'],
    ['0.5.0', '0.5.0', 'Version 0.5.0'],
    ['0.5.0', null, 'Version 0.5.0'],
    [null, '0.6.0', 'Latest 0.6.0'],
    [null, null, null],
  ])('version text of %s and %s', (current, latest, text) => {
    expect(targetVersionText(current, latest)).toBe(text);
  });
});
