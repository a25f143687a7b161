// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { analyzeFirstSync, byRecordKey, mergedRows } from '../../src/sync/analysis';
import { repairRelationships } from '../../src/sync/repair';
import { sanitizeChange, sanitizeRow } from '../../src/sync/sanitize';
import { change } from './memory-cloud';

describe('sanitising a change', () => {
  it('drops what only makes sense on this device', () => {
    const mcp = sanitizeRow('mcp_servers', {
      id: 's1',
      transport_config: JSON.stringify({ command: 'run', cwd: '/home/a', install_path: '/x', env: { TOKEN: 't', API: 'k' }, headers: { Authorization: 'Bearer z' } }),
    });
    expect(JSON.parse(mcp.transport_config as string)).toEqual({
      command: 'run',
      env_keys: ['API', 'TOKEN'],
      has_secure_env: true,
      has_secure_headers: true,
    });
    const service = sanitizeRow('managed_services', {
      id: 'm1',
      base_url: 'http://127.0.0.1:1234',
      config_json: JSON.stringify({ base_url: 'http://h', host: 'h', models_path: '/m', model: 'small' }),
    });
    expect(service).toEqual({ id: 'm1', config_json: JSON.stringify({ model: 'small' }) });
    expect(sanitizeRow('bots', { id: 'b1', name: 'Ada', workspace_path: '/w', updated_at: 'x' })).toEqual({ id: 'b1', name: 'Ada' });
    expect(sanitizeRow('mcp_servers', { id: 's2', transport_config: 'not json' }).transport_config).toBe('not json');
  });

  it('uploads a message without its Data Protection originals', () => {
    const metadata = {
      dataProtection: { originalsPersisted: true, displayParts: [{ text: '[email]', originalValue: 'ada@example.test' }] },
      other: 1,
    };
    const cleaned = sanitizeChange(change('messages', 'm1', { content: '[email]', metadata: JSON.stringify(metadata) }));
    const row = cleaned.row!;
    expect(row.metadata).not.toContain('ada@example.test');
    expect(JSON.parse(row.metadata as string)).toEqual({
      dataProtection: { originalsPersisted: false, displayParts: [{ text: '[email]' }] },
      other: 1,
    });
  });
});

describe('relationship repair', () => {
  it('drops orphans, nulls dangling references and follows chains of them', () => {
    const { changes, repairs, repaired } = repairRelationships([
      change('conversations', 'c1', { session_id: 'gone', folder_id: null }),
      change('messages', 'm1', { conversation_id: 'c1' }),
      change('messages', 'm2', { conversation_id: 'gone' }),
      change('playbooks', 'p1', { source_conversation_id: null, source_session_id: null }),
      change('playbook_refinement_candidates', 'r1', { playbook_id: 'lost' }),
      change('playbook_revisions', 'v1', { playbook_id: 'p1', source_candidate_id: 'r1' }),
      change('memory_mounts', 'mm1', { pack_id: null, owner_type: 'conversation', owner_id: 'c1' }),
      change('memory_mounts', 'mm2', { pack_id: null, owner_type: 'bot', owner_id: 'nobody' }),
      change('conversations', 'c2', null),
    ]);
    const ids = changes.map((each) => each.row!.id);
    expect(ids).toEqual(['c1', 'm1', 'p1', 'v1', 'mm1']);
    expect(changes[0]!.row!.session_id).toBeNull();
    expect(changes[3]!.row!.source_candidate_id).toBeNull();
    expect(repaired).toBe(true);
    expect(repairs).toEqual({
      'messages.conversation_id': 1,
      'conversations.session_id': 1,
      'playbook_refinement_candidates.playbook_id': 1,
      'playbook_revisions.source_candidate_id': 1,
      'memory_mounts.owner_id': 1,
    });
  });
});

describe('first-sync analysis', () => {
  const anyone = (stamp: string) => change('sender_groups', 'anyone', { name: 'Anyone', created_at: stamp, updated_at: stamp });

  it('advises a restore when this device holds nothing of its own', () => {
    const cloud = byRecordKey([anyone('2026-01-01'), change('conversations', 'c1', { title: 'A', meta: { b: 1, a: 2 } })]);
    const local = byRecordKey([anyone('2026-12-01'), change('conversations', 'c1', { meta: { a: 2, b: 1 }, title: 'A' })]);
    expect(analyzeFirstSync(local, cloud, 4)).toMatchObject({
      identicalItemCount: 2,
      conflictCount: 0,
      shouldRestoreFromCloud: true,
      needsChoice: false,
    });
  });

  it('asks for a choice with one local-only row or a conflict, and merges as chosen', () => {
    const cloud = byRecordKey([change('conversations', 'c1', { title: 'Cloud' }), change('conversations', 'c2', { title: 'Only cloud' })]);
    const local = byRecordKey([change('conversations', 'c1', { title: 'Here' }), change('conversations', 'c3', { title: 'Only here' })]);
    expect(analyzeFirstSync(local, cloud, 2)).toMatchObject({
      cloudItemCount: 2,
      thisDeviceItemCount: 2,
      cloudOnlyCount: 1,
      thisDeviceOnlyCount: 1,
      conflictCount: 1,
      needsChoice: true,
      shouldRestoreFromCloud: false,
    });
    expect(analyzeFirstSync(local, new Map(), 0)).toMatchObject({ needsChoice: false, shouldRestoreFromCloud: false });
    expect(() => mergedRows(local, cloud, null)).toThrow('Choose which version to keep before merging.');
    const titles = (choice: 'keep-cloud' | 'keep-this-device') => mergedRows(local, cloud, choice).map((each) => each.row!.title);
    expect(titles('keep-cloud')).toEqual(['Cloud', 'Only cloud', 'Only here']);
    expect(titles('keep-this-device')).toEqual(['Here', 'Only cloud', 'Only here']);
  });
});
