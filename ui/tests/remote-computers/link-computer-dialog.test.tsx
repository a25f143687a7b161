// Linking a computer reached through Vesk Cloud from its dialog.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import type { RemoteComputer } from '../../src/remote-computers/computer-records';
import { LinkComputerDialog } from '../../src/remote-computers/LinkComputerDialog';
import { useSources } from '../../src/remote-computers/sources-store';
import { TestScreen } from '../support/dom';

vi.mock('../../src/lib/host-platform', () => ({ hostPlatform: async () => 'linux' }));

const studio: RemoteComputer = { type: 'remote_computer', id: 'c1', name: 'Studio', connection: { method: 'relay' }, trust: { state: 'unpaired' } };

let screen: TestScreen;
afterEach(() => {
  screen.unmount();
  overrideModelEndpoints();
});

describe('the link dialog of a Vesk Cloud computer', () => {
  it('links through the cloud service with the code and the name of this platform', async () => {
    overrideModelEndpoints({ cloudService: 'http://127.0.0.1:4100' });
    const link = vi.fn(async () => undefined);
    useSources.setState({ linkRemoteComputer: link });
    const closed = vi.fn();
    screen = new TestScreen();
    screen.render(<LinkComputerDialog computer={studio} onClose={closed} />);
    expect(screen.text).toContain('On Studio, open Remote Computers and show a link code, then enter it here.');
    screen.type('link-code', '482913');
    screen.click('Link Computer');
    await screen.settle();
    expect(link).toHaveBeenCalledWith({ sourceId: 'c1', code: '482913', relayUrl: 'http://127.0.0.1:4100', clientName: 'Vesk Tarn on Linux' });
    expect(closed).toHaveBeenCalled();
  });

  it('says so when this build has no cloud service', () => {
    overrideModelEndpoints({ cloudService: '' });
    screen = new TestScreen();
    screen.render(<LinkComputerDialog computer={studio} onClose={() => undefined} />);
    expect(screen.text).toContain("This version of Vesk Tarn can't link computers through Vesk Cloud.");
    expect(() => screen.button('Link Computer')).toThrow();
  });
});
