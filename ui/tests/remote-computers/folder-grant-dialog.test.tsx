// The host's folder-grant dialog, asked for by a linked desktop over a real secure session.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { FolderGrantDialog } from '../../src/remote-computers/host-files/FolderGrantDialog';
import { TestScreen } from '../support/dom';
import { hostOnDisk, removeHostFolders } from '../support/host-on-disk';
import { until } from '../support/linked-desktop';

let screen: TestScreen | null = null;
afterEach(() => {
  screen?.unmount();
  screen = null;
  removeHostFolders();
});

describe('the folder-grant dialog', () => {
  it('shows what the computer asks for; allowing lists and opens the folder, refusing tells the computer', async () => {
    const { ask, home, prompts } = await hostOnDisk();
    screen = new TestScreen();
    screen.render(<FolderGrantDialog prompts={prompts} />);
    expect(screen.text).toBe('');

    const allowed = ask('fs.grant.request', { path: join(home, 'private') }, 'fs.grant.result');
    await until(() => screen!.text.includes('Share a folder with Laptop?'), 'the dialog');
    expect(screen.text).toContain(
      'Laptop is asking to use this folder on this computer. Agents started from that computer will be able to read and work in it.',
    );
    expect(screen.container.querySelector('.folder-grant-dialog__path')?.textContent).toBe(join(home, 'private'));
    screen.click('Allow this folder');
    expect(await allowed).toMatchObject({ ok: true });
    expect(screen.text).toBe('');
    const roots = (await ask('fs.roots', {}, 'fs.roots.result')).roots as { path: string }[];
    expect(roots.map((root) => root.path)).toContain(join(home, 'private'));
    expect(await ask('fs.browse', { path: join(home, 'private') }, 'fs.browse.result')).toMatchObject({
      ok: true,
      entries: [{ name: 'key.txt', kind: 'file' }],
    });

    mkdirSync(join(home, 'photos'));
    const refused = ask('fs.grant.request', { path: join(home, 'photos') }, 'fs.grant.result');
    await until(() => screen!.text.includes("Don't allow"), 'the second dialog');
    screen.click("Don't allow");
    expect(await refused).toEqual({ ok: false, error: 'denied', message: 'The host computer declined access to this folder.' });
    expect(await ask('fs.browse', { path: join(home, 'photos') }, 'fs.browse.result')).toMatchObject({
      error: 'folder_not_granted',
    });
  });
});
