import { describe, expect, it } from 'vitest';
import { validateManifest } from '../../src/extension-records/manifest/validate-manifest';
import { invalidFields, mergedValues, orderedFields, settingsFields, settingsSections } from '../../src/extensions/settings/settings-fields';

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
      ['city', 'string'],
      ['metric', 'boolean'],
      ['refresh', 'integer'],
      ['units', 'select'],
      ['apiKey', 'password'],
      ['check', 'action'],
      ['extra', 'array'],
    ]);
    expect(mergedValues(fields, { city: 'Oslo', apiKey: 'leaked', stray: 1 })).toEqual({
      city: 'Oslo',
      metric: false,
      refresh: 30,
      units: 'c',
      extra: null,
    });
    expect(invalidFields(fields, mergedValues(fields, null))).toEqual(['city']);
    expect(invalidFields(fields, { city: 'Oslo', refresh: 2.5 })).toEqual(['refresh']);
    expect(invalidFields(fields, mergedValues(fields, null), (field) => field.key !== 'city')).toEqual([]);
  });
});

describe('settings form layout', () => {
  const laid = validateManifest({
    manifestVersion: 1,
    id: 'com.example.sync',
    name: 'Sync',
    version: '1.0.0',
    description: 'Syncs.',
    compatibility: { extensionApi: '1.x' },
    permissions: ['settings.provide'],
    contributes: {
      settings: [
        {
          id: 'main',
          title: 'Sync',
          schema: {
            type: 'object',
            'x-vesk-sections': [{ id: 'advanced', title: 'Advanced' }],
            properties: {
              mode: { type: 'string', 'x-vesk-control': 'segmented', enum: ['auto', 'manual'], enumNames: ['Automatic', 'Manual'], 'x-vesk-order': 2 },
              every: { type: 'integer', 'x-vesk-control': 'slider', minimum: 1, maximum: 60, default: 15, 'x-vesk-order': 1, 'x-vesk-section': 'advanced' },
              test: { type: 'string', 'x-vesk-control': 'action', 'x-vesk-action': { command: 'test', label: 'Test now', payload: { deep: true } } },
            },
          },
        },
      ],
    },
  });

  it('orders the fields, keeps their sections, labels and actions', () => {
    if (!laid.ok) throw new Error(laid.errors[0]!.message);
    const fields = orderedFields(settingsFields(laid.value));
    expect(fields.map((field) => [field.key, field.kind, field.section ?? null])).toEqual([
      ['every', 'slider', 'advanced'],
      ['mode', 'segmented', null],
      ['test', 'action', null],
    ]);
    expect(fields[1]!.options).toEqual([
      { value: 'auto', label: 'Automatic' },
      { value: 'manual', label: 'Manual' },
    ]);
    expect(fields[2]!.action).toEqual({ command: 'test', label: 'Test now', payload: { deep: true } });
    expect(settingsSections(laid.value)).toEqual([{ id: 'advanced', title: 'Advanced' }]);
    expect(invalidFields(fields, { every: 90, mode: 'auto' })).toEqual(['every']);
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
