// The Tools section over the keychain commands: the web search key is saved, reported as saved
// without being shown, used by the web search tool, and removed.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ToolsSettings } from '../../../src/app/settings/ToolsSettings';
import { runWebSearch } from '../../../src/tools/web/web-search';
import { TestScreen } from '../../support/dom';
import { type FakeBridge, installFakeBridge } from '../../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;

beforeEach(() => {
  backend = installFakeBridge();
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  backend.uninstall();
});

function submit(): void {
  act(() => screen.container.querySelector('form')!.requestSubmit());
}

describe('the web search key', () => {
  it('is saved to the keychain, never shown back, reaches the search and can be removed', async () => {
    let searched: Record<string, unknown> | undefined;
    backend.commands.set('tool_web_search', (args) => {
      searched = args;
      return { success: true, output: 'found' };
    });
    screen.render(<ToolsSettings />);
    await screen.settle();
    expect(screen.text).toContain('No Web Search key saved.');

    screen.type('webSearchKey', '  jina-secret-1  ');
    submit();
    await screen.settle();
    expect(backend.secrets.get('web/jina_api_key')).toBe('jina-secret-1');
    expect(screen.text).toContain('A Web Search key is saved.');
    expect(screen.container.innerHTML).not.toContain('jina-secret-1');

    await runWebSearch({ id: 'c1', name: 'web_search', input: { query: 'tides' } }, {});
    expect(searched?.jinaApiKey).toBe('jina-secret-1');

    screen.click('Remove key');
    await screen.settle();
    expect(backend.secrets.has('web/jina_api_key')).toBe(false);
    expect(screen.text).toContain('No Web Search key saved.');
  });

  it('saves nothing for a blank key', async () => {
    screen.render(<ToolsSettings />);
    await screen.settle();
    screen.type('webSearchKey', '   ');
    submit();
    await screen.settle();
    expect(backend.secrets.size).toBe(0);
    expect(screen.button('Save key').disabled).toBe(true);
  });
});
