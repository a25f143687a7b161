import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import { ExtensionsStep } from '../../src/onboarding/ExtensionsStep';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const FAILURE = "Extensions couldn't load right now. You can add them later from Extensions.";

describe('the onboarding extensions step', () => {
  let screen: TestScreen;
  let backend: FakeBridge;

  beforeEach(() => {
    backend = installFakeBridge();
    overrideModelEndpoints({ extensionCatalog: 'https://catalog.test' });
    screen = new TestScreen();
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    screen.unmount();
    backend.uninstall();
    overrideModelEndpoints();
  });

  it('lists the popular catalogue entries with their initials, version and an Add button', async () => {
    backend.http.route = (request) => {
      expect(request.url).toBe('https://catalog.test/api/extensions/catalog?sort=popular&limit=9&offset=0');
      const entries = [
        { id: 'com.example.focus', name: 'Focus Timer', version: '2.1.0', description: 'Stay on task.', trustLevel: 'official', author: { name: 'Vesk Team' }, package: { sizeBytes: 1, sha256: '' } },
      ];
      return { status: 200, chunks: [JSON.stringify({ entries, total: 1 })] };
    };
    screen.render(<ExtensionsStep onContinue={() => undefined} onBack={() => undefined} />);
    await screen.settle(50);
    expect(screen.text).not.toContain(FAILURE);
    const card = screen.container.querySelector('[data-extension="com.example.focus"]')!;
    expect(card.textContent).toBe('FTFocus TimerOfficialv2.1.0Vesk TeamStay on task.Add');
  });

  it("shows an entry's icon, its catalogue address followed where it leads", async () => {
    const PNG = new Uint8Array([137, 80, 78, 71]);
    URL.createObjectURL = vi.fn(() => 'blob:tarn://localhost/icon');
    URL.revokeObjectURL = vi.fn();
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => backend.http.fetchBody(url, init));
    backend.http.route = (request) => {
      if (request.url === 'https://cdn.test/focus.png') {
        return { status: 200, headers: [['Content-Type', 'image/png']], chunks: [PNG] };
      }
      const entries = [
        { id: 'com.example.focus', name: 'Focus Timer', version: '2.1.0', description: 'Stay on task.', iconUrl: 'https://cdn.test/focus.png', package: { sizeBytes: 1, sha256: '' } },
      ];
      return { status: 200, chunks: [JSON.stringify({ entries, total: 1 })] };
    };
    screen.render(<ExtensionsStep onContinue={() => undefined} onBack={() => undefined} />);
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[data-extension="com.example.focus"] img')?.getAttribute('src')).toBe(
        'blob:tarn://localhost/icon',
      ),
    );
    const icon = backend.callsOf('plugin:http|fetch').find((args) => (args.clientConfig as { url: string }).url === 'https://cdn.test/focus.png');
    expect((icon?.clientConfig as { maxRedirections?: number }).maxRedirections).toBeUndefined();
  });

  it.each([
    ['fails', { status: 500, chunks: ['{"error":"down"}'] }],
    ['is empty', { status: 200, chunks: ['{"entries":[],"total":0}'] }],
  ])('shows the failure text when the catalogue %s', async (_name, answer) => {
    backend.http.route = () => answer;
    screen.render(<ExtensionsStep onContinue={() => undefined} onBack={() => undefined} />);
    await screen.settle(50);
    expect(screen.text).toContain(FAILURE);
  });
});
