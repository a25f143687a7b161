// Content blocks in extension surfaces: what the window keeps of each kind, that every text an
// extension sends stays text, and the ready-made dialogs answered in the drawn surface.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { readBlock, readContentBlocks } from '../../src/surface-slots/read-blocks';
import { ContentBlocks } from '../../src/surfaces/blocks/ContentBlocks';
import { SurfaceHost } from '../../src/surfaces/SurfaceHost';
import { dismissOpenSurfaces, openUi, setAvailableExtensions, updateUi, useSurfaceStore } from '../../src/surface-slots/surface-store';
import { readSurfaceRequest } from '../../src/surface-slots/surface-request';
import { windowSurfaceServices } from '../../src/surface-slots/window-surfaces';
import { runtimeKey } from '../../src/extension-records/records';
import { MemoryContext, recordWith } from '../extensions/runtime-support';
import { TestScreen } from '../support/dom';
import { installFakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, openModelsTestDb } from '../support/models-db';
import { providerRecord } from '../support/provider-records';
import { useProvidersStore } from '../../src/models/providers/providers-store';

describe('the blocks the window keeps', () => {
  it.each([
    [{ type: 'text', text: 'Hi', tone: 'loud', title: ' ' }, { type: 'text', text: 'Hi' }],
    [{ type: 'text', text: '' }, null],
    [{ type: 'callout', body: 'Careful' }, { type: 'callout', title: 'Note', body: 'Careful' }],
    [{ type: 'callout', tone: 'danger' }, null],
    [{ type: 'markdown', markdown: '# Hi', tone: 'info' }, { type: 'markdown', text: '# Hi', tone: 'info' }],
    [{ type: 'code', text: 'ls', language: 'sh; rm', wrap: true }, { type: 'code', code: 'ls', wrap: true }],
    [{ type: 'code', code: 'x', language: 'c++' }, { type: 'code', code: 'x', language: 'c++' }],
    [{ type: 'progress', value: 250, max: 200 }, { type: 'progress', value: 200, max: 200 }],
    [{ type: 'progress', value: -3, max: 0 }, { type: 'progress', value: 0, max: 100 }],
    [{ type: 'progress' }, null],
    [
      { type: 'stats', items: [{ label: 'Open', value: 3 }, { label: 'Done', value: true }, { value: 'no label' }] },
      { type: 'stats', items: [{ label: 'Open', value: '3' }, { label: 'Done', value: 'true' }] },
    ],
    [{ type: 'stats', items: [] }, null],
    [
      { type: 'barChart', items: [{ label: 'a', value: 4 }, { label: 'b', value: -1, max: 10 }] },
      { type: 'barChart', items: [{ label: 'a', value: 4, max: 10 }, { label: 'b', value: 0, max: 10 }] },
    ],
    [{ type: 'barChart', max: 50, items: [{ label: 'a', value: 4 }] }, { type: 'barChart', items: [{ label: 'a', value: 4, max: 50 }] }],
    [{ type: 'barChart', items: [{ label: 'a', value: 0 }] }, { type: 'barChart', items: [{ label: 'a', value: 0, max: 1 }] }],
    [{ type: 'kv', items: [{ label: 'Owner', value: 'Ada', description: 'x' }] }, { type: 'kv', items: [{ label: 'Owner', value: 'Ada' }] }],
    [
      { type: 'list', ordered: true, items: ['one', { title: 'two', description: 'second' }, { description: 'untitled' }] },
      { type: 'list', ordered: true, items: [{ title: 'one' }, { title: 'two', description: 'second' }] },
    ],
    [
      { type: 'timeline', items: [{ title: 'Built', timestamp: '2026-01-01', label: 'CI' }, { title: 'Shipped', time: 'noon' }] },
      { type: 'timeline', items: [{ title: 'Built', label: 'CI', time: '2026-01-01' }, { title: 'Shipped', time: 'noon' }] },
    ],
    [
      { type: 'table', columns: [{ key: 'name' }, { key: 'size', label: 'Size' }, { label: 'no key' }], rows: [{ name: 'a', size: 1 }, 'bad'] },
      { type: 'table', columns: [{ key: 'name', label: 'name' }, { key: 'size', label: 'Size' }], rows: [{ name: 'a', size: 1 }] },
    ],
    [{ type: 'table', columns: [], rows: [{}] }, null],
    [
      {
        type: 'form',
        fields: [
          { id: 'city', label: 'City', required: true, placeholder: 'Oslo' },
          { id: 'bad id', label: 'Bad' },
          { id: 'count', label: 'Count', type: 'number', min: 1, max: 'x', defaultValue: 2 },
          { id: 'size', label: 'Size', type: 'select', options: [{ value: 's', label: 'Small' }, { value: 'm' }], defaultValue: 'xl' },
          { id: 'none', label: 'None', type: 'select', options: [] },
          { id: 'model', label: 'Model', type: 'model', defaultValue: { providerId: 'p' } },
          { id: 'file', label: 'File', type: 'upload' },
        ],
      },
      {
        type: 'form',
        fields: [
          { id: 'city', label: 'City', required: true, type: 'text', placeholder: 'Oslo' },
          { id: 'count', label: 'Count', type: 'number', min: 1, defaultValue: 2 },
          { id: 'size', label: 'Size', type: 'select', options: [{ value: 's', label: 'Small' }, { value: 'm', label: 'm' }] },
          { id: 'model', label: 'Model', type: 'model' },
        ],
      },
    ],
    [{ type: 'divider', text: 'ignored' }, { type: 'divider' }],
    [{ type: 'html', html: '<b>x</b>' }, null],
    ['text', null],
  ])('%j', (raw, expected) => {
    expect(readBlock(raw)).toEqual(expected);
  });

  it('keeps at most 40 blocks, counted after the dropped ones', () => {
    const blocks = [{ type: 'nope' }, ...Array.from({ length: 45 }, (_, index) => ({ type: 'text', text: `b${index}` }))];
    const kept = readContentBlocks(blocks);
    expect(kept).toHaveLength(40);
    expect(kept[0]).toEqual({ type: 'text', text: 'b0' });
    expect(readContentBlocks('not a list')).toEqual([]);
  });

  it('caps the items of each kind', () => {
    const items = (count: number) => Array.from({ length: count }, (_, index) => ({ label: `l${index}`, value: index, title: `t${index}` }));
    const counts = (['stats', 'barChart', 'kv', 'list', 'timeline'] as const).map((type) => {
      const block = readBlock({ type, items: items(60) }) as { items: unknown[] };
      return [type, block.items.length];
    });
    expect(Object.fromEntries(counts)).toEqual({ stats: 12, barChart: 12, kv: 32, list: 40, timeline: 24 });
    const table = readBlock({ type: 'table', columns: items(10).map((item) => ({ key: item.label })), rows: items(60) }) as { columns: unknown[]; rows: unknown[] };
    expect([table.columns.length, table.rows.length]).toEqual([8, 50]);
    const form = readBlock({ type: 'form', fields: items(30).map((item) => ({ id: item.label, label: item.title })) }) as { fields: unknown[] };
    expect(form.fields).toHaveLength(20);
  });
});

let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => {
  act(() => dismissOpenSurfaces());
  screen.unmount();
});

/** Starts a host call that opens a surface and lets the window draw it; the call stays pending. */
async function opening<T>(start: () => Promise<T>): Promise<{ answer: Promise<T> }> {
  let answer: Promise<T> | undefined;
  await act(async () => {
    answer = start();
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
  return { answer: answer! };
}

describe('extension text stays text', () => {
  const HOSTILE = '<script>window.__ran = true</script><img src=x onerror="window.__ran = true">';
  const LINK = '[open](javascript:window.__ran=true) <a href="javascript:window.__ran=true">here</a>';

  it.each([
    { type: 'text', title: HOSTILE, text: LINK },
    { type: 'callout', title: HOSTILE, body: LINK },
    { type: 'markdown', text: `${LINK}\n\n${HOSTILE}` },
    { type: 'code', code: HOSTILE, language: 'html' },
    { type: 'stats', items: [{ label: HOSTILE, value: LINK, description: HOSTILE }] },
    { type: 'kv', items: [{ label: HOSTILE, value: LINK }] },
    { type: 'list', items: [HOSTILE, { title: LINK, description: HOSTILE }] },
    { type: 'timeline', items: [{ title: HOSTILE, label: LINK, time: HOSTILE }] },
    { type: 'table', columns: [{ key: 'a', label: HOSTILE }], rows: [{ a: LINK }] },
    { type: 'form', fields: [{ id: 'a', label: HOSTILE, description: LINK, placeholder: HOSTILE }, { id: 'b', label: LINK, type: 'select', options: [{ value: 'x', label: HOSTILE }] }] },
  ])('$type', (raw) => {
    const blocks = readContentBlocks([raw]);
    expect(blocks).toHaveLength(1);
    screen.render(<ContentBlocks blocks={blocks} values={{}} onChange={() => undefined} />);
    const { container } = screen;
    expect(container.querySelectorAll('script, img, a, iframe, [onerror], [href]')).toHaveLength(0);
    expect((window as { __ran?: boolean }).__ran).toBeUndefined();
    const shown = `${container.textContent} ${[...container.querySelectorAll('[placeholder]')].map((node) => node.getAttribute('placeholder')).join(' ')}`;
    expect(shown.includes('<script>') || shown.includes('javascript:')).toBe(true);
  });
});

describe('dialogs drawn in the window', () => {
  const record = recordWith({ 'ui.dialog': 'granted' });
  function dialogApi() {
    const context = new MemoryContext(record);
    Object.assign(context, { surfaces: windowSurfaceServices });
    screen.render(<SurfaceHost />);
    return createExtensionHostApi(context);
  }
  const shown = (selector: string) => screen.container.querySelector(selector);

  it('a prompt answers what the user typed, Enter submits, and cancel answers nothing', async () => {
    const api = dialogApi();
    const { answer: typed } = await opening(() => api.call('ui.prompt', [{ title: 'Rename', label: 'Name', defaultValue: 'Draft' }]));
    expect(shown('[role="dialog"] h2')?.textContent).toBe('Rename');
    expect(shown('.block-form__label')?.textContent).toBe('Name');
    expect((shown('[name="value"]') as HTMLInputElement).value).toBe('Draft');
    screen.type('value', 'Travel notes');
    screen.click('Submit');
    expect(await typed).toEqual({ submitted: true, value: 'Travel notes', actionId: 'submit', dismissed: false });
    expect(shown('[role="dialog"]')).toBeNull();

    const { answer: entered } = await opening(() => api.call('ui.prompt', ['Why?']));
    expect((shown('[name="value"]') as HTMLInputElement).value).toBe('');
    screen.type('value', 'Because');
    act(() => (shown('form.surface__content') as HTMLFormElement).requestSubmit());
    expect(await entered).toMatchObject({ submitted: true, value: 'Because' });

    const { answer: cancelled } = await opening(() => api.call('ui.prompt', ['Name?']));
    screen.type('value', 'typed then cancelled');
    screen.click('Cancel');
    expect(await cancelled).toEqual({ submitted: false, value: null, actionId: null, dismissed: true });
  });

  it('a pick waits for a choice before Choose can be pressed', async () => {
    const api = dialogApi();
    const { answer: picked } = await opening(() => api.call('ui.pick', [{ options: [{ label: 'Apple', value: 'apple' }, { label: 'Pear', value: 'pear', description: 'Green' }] }]));
    expect(shown('[role="dialog"] h2')?.textContent).toBe('Choose an option');
    const select = shown('select[name="value"]') as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(['Choose', 'Apple', 'Pear']);
    expect(screen.button('Choose').disabled).toBe(true);
    screen.type('value', 'pear');
    expect(screen.button('Choose').disabled).toBe(false);
    screen.click('Choose');
    expect(await picked).toEqual({
      selected: true,
      value: 'pear',
      option: { label: 'Pear', value: 'pear', description: 'Green' },
      actionId: 'submit',
      dismissed: false,
    });
  });

  it('a model question lists the models the user has and answers the one picked', async () => {
    const bridge = installFakeBridge();
    bridge.commands.set('list_managed_local_ai_services', () => []);
    bridge.commands.set('list_ollama_models', () => ['llama3', 'qwen3']);
    connectTestModelsData(openModelsTestDb());
    localStorage.clear();
    const ollama = providerRecord({ id: 'o', name: 'Ollama', type: 'ollama', baseUrl: 'http://127.0.0.1:11434' });
    useProvidersStore.setState({ providers: [ollama], persistedProviders: [ollama], isLoaded: true });
    const api = dialogApi();
    const { answer } = await opening(() => api.call('ui.pickModel', [{ label: 'Summary model' }]));
    await screen.settle();
    expect(shown('[role="dialog"] h2')?.textContent).toBe('Choose a model');
    expect(shown('.block-form__label')?.textContent).toBe('Summary model');
    expect(screen.button('Choose').disabled).toBe(true);
    screen.click('qwen3');
    screen.click('Choose');
    expect(await answer).toEqual({ selected: true, providerId: 'o', model: 'qwen3', actionId: 'submit', dismissed: false });
  });

  it('a second dialog dismisses the first, and a stopped extension closes its open dialog', async () => {
    const api = dialogApi();
    const { answer: first } = await opening(() => api.call('ui.prompt', ['First?']));
    const { answer: second } = await opening(() => api.call('ui.pick', [{ options: ['a', 'b'] }]));
    expect(await first).toMatchObject({ submitted: false, dismissed: true });
    expect(shown('[role="dialog"] h2')?.textContent).toBe('Choose an option');
    act(() => setAvailableExtensions(new Map()));
    expect(await second).toEqual({ selected: false, value: null, option: null, actionId: null, dismissed: true });
    await screen.settle();
    expect(shown('[role="dialog"]')).toBeNull();
    expect(useSurfaceStore.getState().slots.overlay).toBeNull();
  });

  it('a surface shows its blocks, takes new ones by update, and a form answers with its values', async () => {
    screen.render(<SurfaceHost />);
    const request = readSurfaceRequest(
      {
        id: 'report',
        title: 'Report',
        content: [{ type: 'kv', items: [{ label: 'Status', value: 'ready' }] }, { type: 'form', fields: [{ id: 'keep', label: 'Keep', type: 'checkbox' }] }],
        actions: [{ id: 'save', label: 'Save' }],
      },
      { id: record.id, name: 'Notes' },
    );
    const { answer } = await opening(() => openUi('dialog', request, runtimeKey(record)));
    expect(shown('.block-kv dd')?.textContent).toBe('ready');
    act(() => {
      updateUi('dialog', { id: 'report', content: [{ type: 'kv', items: [{ label: 'Status', value: 'done' }] }, { type: 'form', fields: [{ id: 'keep', label: 'Keep', type: 'checkbox' }] }, { type: 'bogus' }] });
    });
    expect(shown('.block-kv dd')?.textContent).toBe('done');
    expect(screen.container.querySelectorAll('.surface__blocks > *')).toHaveLength(2);
    screen.click('Save');
    expect(await answer).toEqual({ action: 'save', values: { keep: false } });
  });
});
