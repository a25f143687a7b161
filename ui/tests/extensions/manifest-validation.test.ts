import { describe, expect, it } from 'vitest';
import { apiRangeMatches } from '../../src/extension-records/manifest/api-range';
import { validateManifest } from '../../src/extension-records/manifest/validate-manifest';
import { checkPackage } from '../../src/extensions/package/read-package';
import type { PackageFile } from '../../src/extensions/package/package-rules';

const base = {
  manifestVersion: 1,
  id: 'com.example.notes',
  name: 'Notes',
  version: '1.2.0',
  description: 'Keeps notes.',
  compatibility: { extensionApi: '^1.0.0' },
  entry: 'main.js',
};

function firstError(manifest: Record<string, unknown>) {
  const result = validateManifest(manifest);
  return result.ok ? null : result.errors[0];
}

describe('manifest validation', () => {
  it('normalises a valid manifest with every contribution list', () => {
    const result = validateManifest({ ...base, name: '  Notes  ', extra: true, permissions: ['storage.local'] });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.value.name).toBe('Notes');
    expect(result.value).not.toHaveProperty('extra');
    expect(result.value.permissions).toEqual([{ id: 'storage.local', required: true }]);
    expect(Object.keys(result.value.contributes)).toHaveLength(27);
    expect(result.value.remoteProfile).toEqual({ availability: 'local_only' });
  });

  it.each([
    ['manifestVersion', { manifestVersion: 2 }, 'manifest_version_unsupported', 'Manifest version must be 1.'],
    ['id', { id: '-bad' }, 'extension_id_invalid', 'Extension ID must be a stable reverse-DNS style identifier.'],
    ['name', { name: '   ' }, 'name_missing', 'Extension name is required.'],
    ['version', { version: undefined }, 'version_missing', 'Extension version is required.'],
    ['description', { description: '' }, 'description_missing', 'Extension description is required.'],
    ['compatibility', { compatibility: {} }, 'extension_api_missing', 'Extension API compatibility is required.'],
    [
      'api range',
      { compatibility: { extensionApi: 'soon' } },
      'extension_api_range_invalid',
      'Extension API compatibility must use a supported semver range such as ^1.0.0.',
    ],
    [
      'api version',
      { compatibility: { extensionApi: '^2.0.0' } },
      'extension_api_unsupported',
      'This extension targets extension API ^2.0.0, but Vesk Tarn supports 1.0.0.',
    ],
    ['author', { author: { url: 'https://a.example' } }, 'author_name_missing', 'Author name is required.'],
    ['unknown permission', { permissions: ['files.delete'] }, 'permission_unknown', 'Unknown extension permission "files.delete".'],
    ['repeated permission', { permissions: ['chats.read', { id: 'chats.read', reason: 'x' }] }, 'permission_duplicate', 'Extension permission "chats.read" is declared more than once.'],
    ['permissions list', { permissions: 'chats.read' }, 'permissions_invalid', 'Extension permissions must be a list.'],
    [
      'fetch without origins',
      { permissions: ['network.fetch'] },
      'network_allowed_origins_missing',
      'Extensions that fetch network URLs must declare allowed origins.',
    ],
    [
      'origin with a path',
      { network: { allowedOrigins: ['https://api.example.com/v1'] } },
      'network_origin_invalid',
      'Network origins cannot include paths, credentials, query strings, or hashes.',
    ],
    ['origin scheme', { network: { allowedOrigins: ['ftp://files.example.com'] } }, 'network_origin_invalid', 'Network origins must use HTTP or HTTPS.'],
    [
      'contributions key',
      { contributions: {} },
      'manifest_contributions_unsupported',
      'Use top-level "contributes", not "contributions".',
    ],
    [
      'nothing to run',
      { entry: undefined },
      'entry_or_contributions_missing',
      'Extensions need an entry file, manifest contributions, or both.',
    ],
    [
      'list permission',
      { contributes: { commands: [{ id: 'go', command: 'go', label: 'Go' }] } },
      'contribution_permission_missing',
      'Contribution "commands" requires permission "commands.provide".',
    ],
    [
      'blocking hook',
      { permissions: ['messages.hooks'], contributes: { preSendHooks: [{ id: 'gate', command: 'gate', mode: 'block' }] } },
      'contribution_permission_missing',
      'Contribution "preSendHooks" requires permission "messages.modify".',
    ],
    [
      'contribution id',
      { permissions: ['commands.provide'], contributes: { commands: [{ id: 'has space', command: 'c', label: 'C' }] } },
      'contribution_id_invalid',
      'Contribution IDs may only contain letters, numbers, underscores, and hyphens.',
    ],
    [
      'duplicate contribution id',
      {
        permissions: ['commands.provide', 'tools.provide'],
        contributes: {
          commands: [{ id: 'same', command: 'c', label: 'C' }],
          tools: [{ id: 'same', name: 't', description: 'T', command: 't' }],
        },
      },
      'contribution_id_duplicate',
      'Contribution ID "same" is already used at contributes.commands[0].',
    ],
    [
      'tool description',
      { permissions: ['tools.provide'], contributes: { tools: [{ id: 't', name: 't', command: 't' }] } },
      'contribution_field_missing',
      'Tools need a description so the assistant knows when to use them.',
    ],
    [
      'rule action',
      {
        permissions: ['rules.provide'],
        contributes: { rules: [{ id: 'r', name: 'R', event: 'session_start', action: { type: 'block_tool', message: 'no' } }] },
      },
      'rule_action_event_invalid',
      'Action "block_tool" is not supported for event "session_start".',
    ],
    [
      'task template body',
      { permissions: ['tasks.provide'], contributes: { tasks: [{ id: 't', name: 'T', taskType: 'reminder', steps: [], prompt: ' ' }] } },
      'contribution_field_missing',
      'Contribution field "body" is required.',
    ],
    ['contribution entry', { permissions: ['commands.provide'], contributes: { commands: ['go'] } }, 'contribution_entry_invalid', 'Contributions must be JSON objects.'],
    [
      'settings schema range',
      { permissions: ['settings.provide'], contributes: { settings: [{ id: 's', title: 'S', schema: { type: 'object', properties: { size: { type: 'number', minimum: 5, maximum: 1 } } } }] } },
      'settings_schema_invalid',
      'Settings field "size" has a minimum above its maximum.',
    ],
    [
      'settings schema root',
      { permissions: ['settings.provide'], contributes: { settings: [{ id: 's', title: 'S', schema: { type: 'array' } }] } },
      'settings_schema_invalid',
      'Settings schemas must be objects with properties.',
    ],
    [
      'local model runtime',
      { permissions: ['models.local'], contributes: { localModels: [{ id: 'm', label: 'M', runtime: 'docker', model: 'x' }] } },
      'contribution_field_invalid',
      'Contribution field "runtime" must be one of ollama, mlx.',
    ],
    [
      'UI item placement',
      { permissions: ['ui.messageInline'], contributes: { messageInlineItems: [{ id: 'badge', entry: 'main.js', placement: 'sidebar' }] } },
      'contribution_field_invalid',
      'Contribution field "placement" must be one of message.before, message.after, composer.before, composer.after.',
    ],
    [
      'theme token that loads a URL',
      { permissions: ['themes.provide'], contributes: { themes: [{ id: 'dusk', name: 'Dusk', tokens: { 'background.app': { dark: 'URL(https://x.example/a.png)' } } }] } },
      'theme_token_value_invalid',
      'Theme token values must be plain CSS token values, not CSS rules or URLs.',
    ],
    [
      'theme token that closes a rule',
      { permissions: ['themes.provide'], contributes: { themes: [{ id: 'dusk', name: 'Dusk', tokens: { 'color.accent': 'red} body{display:none' } }] } },
      'theme_token_value_invalid',
      'Theme token values must be plain CSS token values, not CSS rules or URLs.',
    ],
    [
      'trigger schema type',
      {
        permissions: ['triggers.provide'],
        contributes: {
          triggerProviders: [
            {
              id: 'mail',
              name: 'Mail',
              triggers: [{ id: 'new', name: 'New mail', delivery: ['polling'], configSchema: { type: 'object' }, eventSchema: { type: 'object', properties: { at: { type: 'date' } } } }],
            },
          ],
        },
      },
      'json_schema_type_invalid',
      'JSON schema types must be JSON types.',
    ],
    [
      'trigger schema combinator',
      {
        permissions: ['triggers.provide'],
        contributes: {
          triggerProviders: [
            { id: 'mail', name: 'Mail', triggers: [{ id: 'new', name: 'New', delivery: ['polling'], configSchema: { anyOf: [] }, eventSchema: {} }] },
          ],
        },
      },
      'json_schema_combinator_invalid',
      'JSON schema anyOf must be a non-empty list.',
    ],
  ])('refuses a bad %s', (_name, change, code, message) => {
    expect(firstError({ ...base, ...change })).toMatchObject({ code, message });
  });

  it('accepts plain theme tokens in both modes and a safe font import', () => {
    const result = validateManifest({
      ...base,
      permissions: ['themes.provide'],
      contributes: {
        themes: [
          {
            id: 'dusk',
            name: 'Dusk',
            tokens: { 'color.accent': { dark: '#ff8800', light: 'rgb(10, 20, 30)' }, 'font.google': 'Inter:wght@400;700' },
            variables: { '--dusk-glow': '0 0 4px #fff' },
          },
        ],
      },
    });
    expect(result.ok ? [] : result.errors).toEqual([]);
  });

  it('warns about unknown contributions, bad remote profiles and reasonless descriptors', () => {
    const result = validateManifest({
      ...base,
      permissions: [{ id: 'chats.read' }],
      remoteProfile: { availability: 'everywhere' },
      contributes: { widgets: [] },
    });
    expect(result.ok).toBe(true);
    expect(result.warnings.map((warning) => warning.code)).toEqual([
      'remote_profile_availability_invalid',
      'permission_reason_missing',
      'contribution_unknown',
    ]);
    expect(result.warnings[2]!.message).toBe('Unknown contribution type "widgets" will be ignored.');
  });

  it.each([
    ['~1.0.0', true],
    ['1.x', true],
    ['*', true],
    ['>=0.9.0', true],
    ['<1.0.0', false],
    ['^2.0.0', false],
    ['2.*', false],
    ['latest', null],
  ])('matches the range %s against API 1.0.0', (range, matches) => {
    expect(apiRangeMatches(range)).toBe(matches);
  });
});

const text = (data: string) => new TextEncoder().encode(data);
const file = (path: string, data = 'x'): PackageFile => ({ path, bytes: text(data) });
const manifestFile = (manifest: object = base) => file('manifest.json', JSON.stringify(manifest));

describe('package rules', () => {
  it.each([
    ['a native library', [manifestFile(), file('main.js'), file('lib/native.SO')], 'package_file_type_unsupported', 'Extension packages cannot include executable or native binary files.'],
    ['a parent segment', [manifestFile(), file('main.js'), file('a/../b.js')], 'package_path_invalid', 'Package paths cannot contain empty, current, or parent segments.'],
    ['a backslash', [manifestFile(), file('main.js'), file('a\\b.js')], 'package_path_invalid', 'Package paths must use forward slashes.'],
    ['an absolute path', [manifestFile(), file('main.js'), file('/etc/x')], 'package_path_invalid', 'Package paths must be relative to the extension root.'],
    ['a repeated path', [manifestFile(), file('main.js'), file('main.js')], 'package_path_duplicate', 'Package paths must be unique.'],
    ['no manifest', [file('main.js')], 'manifest_missing', 'Extension package needs manifest.json at its root.'],
    ['a large manifest', [file('manifest.json', ' '.repeat(300 * 1024)), file('main.js')], 'manifest_too_large', 'Extension manifest is too large.'],
    ['a 50 MB manifest', [file('manifest.json', ' '.repeat(50 * 1024 * 1024))], 'package_too_large', 'Extension package is too large.'],
    ['a manifest that is not JSON', [file('manifest.json', '{'), file('main.js')], 'manifest_json_invalid', 'Extension manifest must be valid UTF-8 JSON.'],
    ['a missing entry', [manifestFile()], 'package_reference_missing', 'Referenced file "main.js" is missing from the extension package.'],
    ['an entry that is no module', [manifestFile({ ...base, entry: 'main.ts' }), file('main.ts')], 'package_entry_invalid', 'Runtime and UI entry files must be JavaScript modules.'],
    ['too many files', [manifestFile(), file('main.js'), ...Array.from({ length: 255 }, (_, index) => file(`f${index}.txt`))], 'package_too_many_files', 'Extension packages can include at most 256 files.'],
  ])('refuses %s', (_name, files, code, message) => {
    const result = checkPackage(files);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.errors[0]).toMatchObject({ code, message });
  });

  it('accepts a package whose manifest names files it holds', () => {
    const result = checkPackage([manifestFile(), file('main.js', 'export {}')]);
    expect(result.ok && result.value.manifest.id).toBe('com.example.notes');
  });
});
