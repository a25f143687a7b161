// Browsing a host's shared folders from the remote workspace screen, over a real secure session
// to a host on a real folder of this machine.
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RemoteWorkspaceScreen } from '../../src/remote-workspace/RemoteWorkspaceScreen';
import { TestScreen } from '../support/dom';
import { hostOnDisk, removeHostFolders } from '../support/host-on-disk';

let screen: TestScreen | null = null;
afterEach(() => {
  screen?.unmount();
  screen = null;
  removeHostFolders();
  vi.restoreAllMocks();
});

async function waitFor(shown: TestScreen, check: () => boolean, what: string) {
  for (let round = 0; round < 200 && !check(); round++) await shown.settle(10);
  if (!check()) throw new Error(`Timed out waiting for ${what}: ${shown.text}`);
}

describe('the folder browser', () => {
  it('opens shared folders, fetches a file, and asks the host for a folder it has not shared', async () => {
    const { link, home, prompts } = await hostOnDisk();
    // jsdom has no object URLs; the download hands its bytes to one.
    const saved: Blob[] = [];
    URL.createObjectURL = (blob: Blob) => (saved.push(blob), 'blob:download');
    URL.revokeObjectURL = () => undefined;
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    const shown = new TestScreen();
    screen = shown;
    shown.render(
      <RemoteWorkspaceScreen
        channel={link.channel}
        sourceId="laptop"
        source={{ name: 'Studio Mac', connection: { method: 'relay' } }}
        access="connected"
        onReconnect={() => undefined}
        onSwitchToThisDevice={() => undefined}
      />,
    );
    expect(shown.text).toContain('via Vesk Relay');
    shown.click('Browse folders on Studio Mac');
    await waitFor(shown, () => shown.text.includes('project'), 'the shared folders');
    expect(shown.text).toContain('Folders on Studio Mac');
    expect(shown.text).toContain('Folders this computer can use. Enter a path to ask for more.');
    shown.click('project');
    await waitFor(shown, () => shown.text.includes('Download notes.txt'), 'the folder');
    shown.click('Download notes.txt');
    await waitFor(shown, () => shown.text.includes('Downloaded notes.txt.'), 'the download');
    expect(saved[0]!.size).toBe('notes'.length);
    shown.click('src');
    await waitFor(shown, () => shown.text.includes('This folder is empty.'), 'the empty folder');
    shown.click('Back');
    await waitFor(shown, () => shown.text.includes('Download a.md'), 'the parent folder');

    shown.type('host-folder-path', join(home, 'private'));
    shown.click('Open');
    await waitFor(shown, () => shown.text.includes('Ask Studio Mac to share this folder'), 'the offer to ask');
    shown.click('Ask Studio Mac to share this folder');
    await waitFor(shown, () => shown.text.includes('Waiting for approval on Studio Mac…'), 'the wait');
    await waitFor(shown, () => prompts.getState().requests.length === 1, 'the request on the host');
    prompts.getState().answer(prompts.getState().requests[0]!.id, false);
    await waitFor(shown, () => shown.text.includes('The host computer declined access to this folder.'), 'the refusal');
  });
});
