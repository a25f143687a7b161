import { describe, expect, it } from 'vitest';
import { validateManifest } from '../../src/extensions/manifest/validate-manifest';
import { invalidFields, mergedValues, settingsFields } from '../../src/extensions/settings/settings-fields';

const checked = validateManifest({
  manifestVersion: 1,
  id: 'com.example.weather',
  name: 'Weather',
  version: '1.0.0',
  description: 'Shows the weather.',
  compatibility: { extensionApi: '1.x' },
  permissions: ['settings.provide'],
  contributes: {
    settings: [
      {
        id: 'main',
        title: 'Weather',
        schema: {
          type: 'object',
          required: ['city'],
          properties: {
            city: { type: 'string', title: 'City' },
            metric: { type: 'boolean' },
            refresh: { type: 'integer', default: 30 },
            units: { type: 'string', enum: ['c', 'f'], default: 'c' },
            apiKey: { type: 'string', format: 'password' },
            check: { type: 'string', 'x-vesk-control': 'action', 'x-vesk-command': 'check' },
            extra: { type: 'array' },
          },
        },
      },
    ],
  },
});

describe('extension settings', () => {
  it('merges saved values over the schema defaults and never holds secrets or actions', () => {
    if (!checked.ok) throw new Error(checked.errors[0]!.message);
    const fields = settingsFields(checked.value);
    expect(fields.map((field) => [field.key, field.kind])).toEqual([
      ['city', 'text'],
      ['metric', 'boolean'],
      ['refresh', 'number'],
      ['units', 'select'],
      ['apiKey', 'secret'],
      ['check', 'action'],
      ['extra', 'text'],
    ]);
    expect(mergedValues(fields, { city: 'Oslo', apiKey: 'leaked', stray: 1 })).toEqual({
      city: 'Oslo',
      metric: false,
      refresh: 30,
      units: 'c',
      extra: null,
    });
    expect(invalidFields(fields, mergedValues(fields, null))).toEqual(['city']);
  });
});

describe('settings that set theme variables', () => {
  const themed = validateManifest({
    manifestVersion: 1,
    id: 'com.example.look',
    name: 'Look',
    version: '1.0.0',
    description: 'A look.',
    compatibility: { extensionApi: '1.x' },
    permissions: ['settings.provide', 'themes.provide'],
    contributes: {
      settings: [
        {
          id: 'main',
          title: 'Look',
          schema: { type: 'object', properties: { sidebar: { type: 'string', default: 'navy', 'x-vesk-theme': { variable: '--sidebar' } } } },
        },
      ],
      themes: [
        {
          id: 'dusk',
          name: 'Dusk',
          tokens: { 'color.background': '#000' },
          settings: {
            title: 'Dusk',
            schema: {
              type: 'object',
              properties: {
                sidebar: { type: 'string', default: 'red' },
                glow: { type: 'number', default: 40, 'x-vesk-theme': { variable: '--glow', value: '{{percent}}' } },
              },
            },
          },
        },
      ],
    },
  });

  it('show the theme’s fields after the extension’s own, each key once', () => {
    if (!themed.ok) throw new Error(themed.errors[0]!.message);
    const fields = settingsFields(themed.value);
    expect(fields.map((field) => [field.key, field.defaultValue, field.setsThemeVariable])).toEqual([
      ['sidebar', 'navy', true],
      ['glow', 40, true],
    ]);
  });

  it.each([
    ['rgb(10, 20, 30)', []],
    ['', []],
    ['red; color: blue', ['sidebar']],
    ['red } body {', ['sidebar']],
    ['</style>', ['sidebar']],
    ['url(https://example.com/x)', ['sidebar']],
  ])('refuse a bound value that is not a plain CSS value: %j', (sidebar, invalid) => {
    if (!themed.ok) throw new Error(themed.errors[0]!.message);
    const fields = settingsFields(themed.value);
    expect(invalidFields(fields, { sidebar, glow: 40 })).toEqual(invalid);
  });
});
