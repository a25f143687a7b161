import { describe, expect, it } from 'vitest';
import { IssueList } from '../../src/extension-records/manifest/issues';
import { checkSettingsSchema } from '../../src/extension-records/manifest/settings-schemas';

function check(properties: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  const issues = new IssueList();
  checkSettingsSchema({ type: 'object', properties, ...extra }, 'contributes.settings[0].schema', issues);
  return issues;
}

describe('settings schema validation', () => {
  it.each([
    ['a field of each control', {
      run: { type: 'string', 'x-vesk-control': 'action', 'x-vesk-action': { command: 'refresh' } },
      config: { type: 'string', 'x-vesk-control': 'code' },
      accent: { type: 'string', 'x-vesk-control': 'color' },
      notes: { type: 'string', 'ui:widget': 'multiline' },
      folder: { type: 'string', widget: 'folderPath' },
      file: { type: 'string', 'x-vesk-control': 'filePath' },
      model: { type: 'string', 'x-vesk-control': 'modelAssignment' },
      mode: { type: 'string', 'x-vesk-control': 'radio', enum: ['a', 'b'], enumNames: ['A', 'B'] },
      size: { type: 'integer', 'x-vesk-control': 'range', minimum: 1, maximum: 9, multipleOf: 1 },
      site: { type: 'string', 'x-vesk-control': 'url' },
      on: { type: 'boolean', 'x-vesk-control': 'toggle' },
    }],
    ['formats of each kind', {
      day: { type: 'string', format: 'date' },
      at: { type: 'string', format: 'date-time' },
      home: { type: ['string', 'null'], format: 'uri' },
      token: { type: 'string', format: 'secret' },
      key: { type: 'string', 'x-vesk-secret': true },
    }],
    ['options from oneOf with labels', { tone: { type: 'string', oneOf: [{ const: 'calm', title: 'Calm' }, { const: 'loud' }], 'x-vesk-enum-labels': ['Calm', 'Loud'] } }],
    ['visibility rules of each form', {
      on: { type: 'boolean' },
      a: { type: 'string', 'x-vesk-visibleWhen': 'on' },
      b: { type: 'string', 'x-vesk-showWhen': true },
      c: { type: 'string', 'ui:visibleWhen': { all: [{ field: 'on', truthy: true }] } },
      d: { type: 'string', visibleWhen: 'a == "x"' },
    }],
  ])('accepts %s without a problem', (_name, properties) => {
    const issues = check(properties);
    expect(issues.errors).toEqual([]);
    expect(issues.warnings).toEqual([]);
  });

  it('accepts fields placed in declared sections and ordered', () => {
    const issues = check(
      { a: { type: 'string', 'x-vesk-section': 'look', 'x-vesk-order': 2 }, b: { type: 'string', 'ui:section': 'look', 'x-vesk-order': 1 } },
      { 'x-vesk-sections': [{ id: 'look', title: 'Look' }] },
    );
    expect(issues.errors).toEqual([]);
    expect(issues.warnings).toEqual([]);
  });

  it.each([
    ['an unknown control', { a: { type: 'string', 'x-vesk-control': 'knob' } }, 'Settings field "a" names an unknown control.'],
    ['a control named like an object member', { a: { type: 'string', 'x-vesk-control': 'constructor' } }, 'Settings field "a" names an unknown control.'],
    ['an action without a command', { a: { type: 'string', 'x-vesk-control': 'action', 'x-vesk-action': { label: 'Go' } } }, 'Settings action "a" needs a command.'],
    ['a segmented control without options', { a: { type: 'string', 'x-vesk-control': 'segmented' } }, 'Settings field "a" needs options for its segmented control.'],
    ['a slider without a maximum', { a: { type: 'number', 'x-vesk-control': 'slider', minimum: 0 } }, 'Settings slider "a" needs a number field with a minimum and a maximum.'],
    ['a slider on a text', { a: { type: 'string', 'x-vesk-control': 'range', minimum: 0, maximum: 1 } }, 'Settings slider "a" needs a number field with a minimum and a maximum.'],
    ['a colour on a number', { a: { type: 'number', 'x-vesk-control': 'color' } }, 'Settings field "a" needs the string type for its color control.'],
    ['a date on a boolean', { a: { type: 'boolean', format: 'date' } }, 'Settings field "a" needs the string type for its date control.'],
    ['a oneOf entry without a const', { a: { type: 'string', oneOf: [{ title: 'A' }] } }, 'Settings field "a" needs a const in every oneOf option.'],
    ['option labels that are not texts', { a: { type: 'string', enum: ['x'], enumNames: [1] } }, 'Settings field "a" needs texts for its option labels.'],
    ['a visibility rule of a number', { a: { type: 'string', 'x-vesk-visibleWhen': 3 } }, 'Settings field "a" needs a text, true or false, or an object as its visibility rule.'],
    ['an order as text', { a: { type: 'string', 'x-vesk-order': 'first' } }, 'Settings field "a" needs a number for x-vesk-order.'],
    ['an empty section reference', { a: { type: 'string', 'x-vesk-group': ' ' } }, 'Settings field "a" needs a section ID as text.'],
    ['a rows count as text', { a: { type: 'string', rows: 'many' } }, 'Settings field "a" needs a number for rows.'],
    ['a field of two types', { a: { type: ['string', 'number'] } }, 'Settings field "a" needs one type.'],
    ['a key with a space', { 'a b': { type: 'string' } }, 'Settings field "a b" needs a name of letters, digits, ".", "_", ":" or "-".'],
  ])('refuses %s', (_name, properties, message) => {
    expect(check(properties).errors).toEqual([{ code: 'settings_schema_invalid', path: `contributes.settings[0].schema.properties.${Object.keys(properties)[0]}`, message }]);
  });

  it('refuses sections without IDs', () => {
    expect(check({ a: { type: 'string' } }, { 'x-vesk-groups': [{ title: 'Look' }] }).errors).toEqual([
      { code: 'settings_schema_invalid', path: 'contributes.settings[0].schema.x-vesk-sections', message: 'Settings sections need IDs.' },
    ]);
  });

  it.each([
    ['label count', { a: { type: 'string', enum: ['x', 'y'], enumNames: ['X'] } }, {}, 'settings_schema_option_labels_mismatch', 'Settings field "a" has 1 option labels for 2 options.'],
    ['many segments', { a: { type: 'string', 'x-vesk-control': 'segmented', enum: [1, 2, 3, 4, 5] } }, {}, 'settings_schema_options_many', 'Settings field "a" has more than 4 options for a segmented control.'],
    ['basic format', { a: { type: 'string', format: 'email' } }, {}, 'settings_schema_format_unsupported', 'Settings field "a" has the format "email", shown with a basic control.'],
    ['undeclared section', { a: { type: 'string', section: 'feel' } }, { 'x-vesk-sections': [{ id: 'look' }] }, 'settings_schema_section_unknown', 'Settings field "a" names the undeclared section "feel".'],
  ])('warns about the %s but accepts the schema', (_name, properties, extra, code, message) => {
    const issues = check(properties, extra);
    expect(issues.errors).toEqual([]);
    expect(issues.warnings).toEqual([{ code, path: 'contributes.settings[0].schema.properties.a', message }]);
  });
});
