// The ready-made dialogs an extension opens: the request each sends to the window, the answer it
// reads back, and the requests it refuses before anything opens.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { handleFrameMessage, registerViewFrame } from '../../src/surfaces/frame-bridge';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { MemoryContext, recordWith, refusal, withDialog } from './runtime-support';

const FRUIT = [
  { label: 'Apple', value: 'apple', description: 'Red' },
  { label: 'Pear', value: 'pear' },
];

describe('the request each dialog opens', () => {
  it.each([
    [
      'ui.prompt',
      undefined,
      {
        id: 'prompt',
        title: 'Input',
        content: [{ type: 'form', fields: [{ id: 'value', label: 'Value', type: 'text' }] }],
        width: 'small',
        closeLabel: 'Cancel',
        actions: [{ id: 'submit', label: 'Submit', variant: 'primary' }],
      },
    ],
    [
      'ui.prompt',
      { title: 'Rename', body: 'A new name for the note.', label: 'Name', defaultValue: 'Draft', placeholder: 'Name', multiline: true, submitLabel: 'Rename', cancelLabel: 'Keep' },
      {
        id: 'prompt',
        title: 'Rename',
        body: 'A new name for the note.',
        content: [{ type: 'form', fields: [{ id: 'value', label: 'Name', type: 'textarea', placeholder: 'Name', defaultValue: 'Draft' }] }],
        closeLabel: 'Keep',
        actions: [{ id: 'submit', label: 'Rename', variant: 'primary' }],
      },
    ],
    [
      'ui.pick',
      { options: FRUIT },
      {
        id: 'pick',
        title: 'Choose an option',
        content: [
          {
            type: 'form',
            fields: [{ id: 'value', label: 'Option', type: 'select', placeholder: 'Choose', required: true, options: [{ label: 'Apple', value: 'apple' }, { label: 'Pear', value: 'pear' }] }],
          },
        ],
        width: 'small',
        closeLabel: 'Cancel',
        actions: [{ id: 'submit', label: 'Choose', variant: 'primary' }],
      },
    ],
    [
      'ui.pickModel',
      'Which model writes the summary?',
      {
        id: 'pickModel',
        title: 'Choose a model',
        body: 'Which model writes the summary?',
        content: [{ type: 'form', fields: [{ id: 'model', label: 'Model', type: 'model', required: true }] }],
        width: 'small',
        closeLabel: 'Cancel',
        actions: [{ id: 'submit', label: 'Choose', variant: 'primary' }],
      },
    ],
  ])('%s with %j', async (path, argument, expected) => {
    const { api, requests } = withDialog({ dismissed: true });
    await api.call(path, argument === undefined ? [] : [argument]);
    expect(requests).toHaveLength(1);
    expect(requests[0]!.kind).toBe('dialog');
    expect(requests[0]!.request).toMatchObject(expected);
  });

  it('puts the extension\'s own blocks before the question, and a confirmation shows them alone', async () => {
    const { api, requests } = withDialog({ dismissed: true });
    const note = { type: 'text', text: 'Notes are kept for a week.' };
    await api.call('ui.prompt', [{ content: [note] }]);
    await api.call('ui.confirm', [{ title: 'Clear notes', content: [note, { type: 'divider' }] }]);
    expect((requests[0]!.request as { content: unknown[] }).content).toEqual([
      note,
      { type: 'form', fields: [{ id: 'value', label: 'Value', type: 'text' }] },
    ]);
    expect(requests[1]!.request).toMatchObject({ title: 'Clear notes', content: [note, { type: 'divider' }] });
  });
});

describe('the answer each dialog reads back', () => {
  it.each([
    ['ui.prompt', [{}], { action: 'submit', values: { value: 'Ada' } }, { submitted: true, value: 'Ada', actionId: 'submit', dismissed: false }],
    ['ui.prompt', [{}], { action: 'submit', values: { value: '' } }, { submitted: true, value: '', actionId: 'submit', dismissed: false }],
    ['ui.prompt', [{}], { dismissed: true }, { submitted: false, value: null, actionId: null, dismissed: true }],
    ['ui.prompt', [{}], { dismissed: true, reason: 'extension_unavailable' }, { submitted: false, value: null, actionId: null, dismissed: true }],
    [
      'ui.pick',
      [{ options: FRUIT }],
      { action: 'submit', values: { value: 'apple' } },
      { selected: true, value: 'apple', option: FRUIT[0], actionId: 'submit', dismissed: false },
    ],
    ['ui.pick', [{ options: FRUIT }], { dismissed: true }, { selected: false, value: null, option: null, actionId: null, dismissed: true }],
    // A value the dialog never offered is no choice.
    ['ui.pick', [{ options: FRUIT }], { action: 'submit', values: { value: 'plum' } }, { selected: false, value: null, option: null, actionId: 'submit', dismissed: false }],
    [
      'ui.pickModel',
      [],
      { action: 'submit', values: { model: { providerId: 'local', model: 'small' } } },
      { selected: true, providerId: 'local', model: 'small', actionId: 'submit', dismissed: false },
    ],
    ['ui.pickModel', [], { dismissed: true }, { selected: false, providerId: null, model: null, actionId: null, dismissed: true }],
    ['ui.pickModel', [], { action: 'submit', values: { model: null } }, { selected: false, providerId: null, model: null, actionId: 'submit', dismissed: false }],
  ])('%s answered %j', async (path, args, answer, expected) => {
    const { api } = withDialog(answer);
    expect(await api.call(path, args)).toEqual(expected);
  });
});

describe('requests refused before anything opens', () => {
  const many = Array.from({ length: 41 }, (_, index) => `Option ${index}`);
  it.each([
    ['ui.prompt', [42], 'Prompts need a text or an object request.'],
    ['ui.pickModel', [[1]], 'Model pickers need a text or an object request.'],
    ['ui.pick', [], 'Pick dialogs need 1 to 40 options.'],
    ['ui.pick', [{ options: [] }], 'Pick dialogs need 1 to 40 options.'],
    ['ui.pick', [{ options: many }], 'Pick dialogs need 1 to 40 options.'],
    ['ui.pick', [{ options: [{ label: 'No value' }] }], 'Pick options need a label and a text value.'],
    ['ui.pick', [{ options: [{ label: ' ', value: 'x' }] }], 'Pick options need a label and a text value.'],
    ['ui.pick', [{ options: ['Apple', { label: 'Two', value: 2 }] }], 'Pick options need a label and a text value.'],
  ])('%s with %j', async (path, args, message) => {
    const { api, requests } = withDialog({ dismissed: true });
    expect(await refusal(api.call(path, args))).toMatchObject({ code: 'INVALID_ARGUMENT', message });
    expect(requests).toEqual([]);
  });

  it('accepts 40 plain text options', async () => {
    const { api, requests } = withDialog({ action: 'submit', values: { value: 'Option 39' } });
    expect(await api.call('ui.pick', [{ options: many.slice(0, 40) }])).toMatchObject({ selected: true, option: { label: 'Option 39', value: 'Option 39' } });
    expect(requests).toHaveLength(1);
  });

  it.each(['ui.prompt', 'ui.pick', 'ui.pickModel'])('%s needs ui.dialog', async (path) => {
    const { api, requests } = withDialog({ dismissed: true }, 'denied');
    expect(await refusal(api.call(path, [{ options: FRUIT }]))).toMatchObject({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to open dialogs.',
    });
    expect(requests).toEqual([]);
  });

  it('answers UNAVAILABLE in a window without surfaces', async () => {
    const api = createExtensionHostApi(new MemoryContext(recordWith({ 'ui.dialog': 'granted' })));
    expect(await refusal(api.call('ui.prompt', ['Name?']))).toMatchObject({ code: 'UNAVAILABLE', message: 'Extension UI surfaces are not available.' });
  });
});

describe('a dialog waits for the user', () => {
  afterEach(() => vi.useRealTimers());

  it('longer than other host calls of a view', async () => {
    vi.useFakeTimers();
    const frameWindow = { postMessage: (message: { type: string; payload: { id: string; error?: { code: string } } }) => answers.push(message) } as unknown as Window;
    const answers: { type: string; payload: { id: string; error?: { code: string } } }[] = [];
    const stop = registerViewFrame({ surfaceId: 'surface:dialogs', window: () => frameWindow, api: { call: () => new Promise(() => undefined) }, asset: () => Promise.resolve(''), forwardKey: () => undefined, onResolve: () => undefined });
    for (const path of ['ui.confirm', 'ui.prompt', 'ui.pick', 'ui.pickModel', 'diagnostics.info']) {
      handleFrameMessage(
        new MessageEvent('message', {
          data: { source: 'vesk-extension-ui', surfaceId: 'surface:dialogs', type: 'host-call', payload: { id: path, path, args: [] } },
          source: frameWindow,
        }),
      );
    }
    const timedOut = () => answers.filter((answer) => answer.payload.error?.code === 'TIMEOUT').map((answer) => answer.payload.id);
    await vi.advanceTimersByTimeAsync(30_001);
    expect(timedOut()).toEqual(['diagnostics.info']);
    await vi.advanceTimersByTimeAsync(570_000);
    expect(timedOut()).toEqual(['diagnostics.info', 'ui.confirm', 'ui.prompt', 'ui.pick', 'ui.pickModel']);
    stop();
  });
});
