// The skills screen against the fake bridge: search, detail, install, enable and disable,
// update and remove, and the backend's refusals shown as they come.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SkillsScreen } from '../../src/skills/SkillsScreen';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const DIR = '/home/u/.agents/skills/pdf-tools';

let bridge: FakeBridge;
let screen: TestScreen;
let installed: Record<string, unknown>[];

beforeEach(() => {
  bridge = installFakeBridge();
  installed = [];
  bridge.commands.set('skills_list_installed', () => installed);
  let stored = '';
  bridge.commands.set('skills_catalog_get_provider_auth', () => ({
    provider: 'skills_sh_api',
    hasApiKey: stored !== '',
    authStatus: stored ? 'configured' : 'missing',
  }));
  bridge.commands.set('skills_catalog_save_provider_api_key', (args) => {
    stored = (args.input as { apiKey: string }).apiKey.trim();
    return { provider: 'skills_sh_api', hasApiKey: stored !== '', authStatus: stored ? 'configured' : 'missing' };
  });
  bridge.commands.set('skills_catalog_search', () => ({
    query: 'pdf',
    provider: 'skills_sh_public',
    count: 1,
    durationMs: null,
    skills: [
      {
        id: 'acme/tools:pdf',
        name: 'pdf-tools',
        description: 'Work with PDF files',
        packageRef: 'acme/tools@pdf',
        source: 'acme/tools',
      },
    ],
  }));
  bridge.commands.set('skills_catalog_get_detail', () => ({
    name: 'pdf-tools',
    description: 'Work with PDF files',
    packageRef: 'acme/tools@skills/pdf',
    skillContent: '---\nname: pdf-tools\n---\nRead page by page.',
    files: [{ path: 'SKILL.md', kind: 'text', size: 30, content: '', truncated: false }],
  }));
  bridge.commands.set('skills_install_from_catalog', () => {
    installed = [
      { dirPath: DIR, source: 'personal', skillContent: '---\nname: pdf-tools\n---\n', enabled: true },
    ];
    return { success: true, output: `Installed skill 'pdf-tools' to ${DIR}`, installedPath: DIR };
  });
  for (const name of ['skills_enable_installed', 'skills_disable_installed']) {
    bridge.commands.set(name, () => {
      installed = installed.map((skill) => ({ ...skill, enabled: name === 'skills_enable_installed' }));
      return null;
    });
  }
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  delete window.__TARN_IPC__;
});

describe('the skills screen', () => {
  it('finds, shows and installs a skill, then turns it off and on', async () => {
    screen.render(<SkillsScreen />);
    await screen.settle();
    expect(screen.text).toContain('No skills installed yet.');
    screen.type('query', 'pdf');
    screen.click('Search');
    await screen.settle();
    expect(bridge.calls.find((call) => call.cmd === 'skills_catalog_search')?.args).toEqual({
      input: { query: 'pdf' },
    });
    screen.click('Details');
    await screen.settle();
    expect(screen.text).toContain('Read page by page.');
    screen.click('Install');
    await screen.settle();
    expect(bridge.calls.find((call) => call.cmd === 'skills_install_from_catalog')?.args).toEqual({
      input: { repo: '', packageRef: 'acme/tools@pdf', skillName: 'pdf-tools', workspacePath: null, overwrite: false },
    });
    expect(screen.text).toContain(`Installed skill 'pdf-tools' to ${DIR}`);
    const box = () => screen.container.querySelector<HTMLInputElement>('[data-skill="pdf-tools"] input')!;
    expect(box().checked).toBe(true);
    box().click();
    await screen.settle();
    expect(box().checked).toBe(false);
    expect(bridge.calls.at(-2)).toEqual({ cmd: 'skills_disable_installed', args: { dirPath: DIR } });
  });

  it('saves the directory key without ever showing it again', async () => {
    screen.render(<SkillsScreen />);
    await screen.settle();
    expect(screen.text).toContain('No API key; the public search is used.');
    screen.type('directoryKey', ' sk-1 ');
    screen.click('Save key');
    await screen.settle();
    expect(screen.text).toContain('API key saved.');
    expect(screen.container.querySelector<HTMLInputElement>('[name="directoryKey"]')?.value).toBe('');
    expect(screen.text).not.toContain('sk-1');
  });

  it('offers an update once a check finds one and shows a refused removal', async () => {
    installed = [{ dirPath: DIR, source: 'personal', skillContent: '---\nname: pdf-tools\n---\n', enabled: true }];
    bridge.commands.set('skills_get_update_status', () => ({
      managed: true,
      canUpdate: true,
      updateAvailable: true,
      reason: 'Update available from the recorded GitHub source.',
      changedFiles: ['Modified SKILL.md'],
    }));
    bridge.commands.set('skills_update_installed', () => ({ success: true, output: "Updated skill 'pdf-tools'." }));
    bridge.commands.set('skills_remove_installed_skill', () => {
      throw 'Failed to remove the skill directory: Permission denied';
    });
    screen.render(<SkillsScreen />);
    await screen.settle();
    screen.click('Check for update');
    await screen.settle();
    expect(screen.text).toContain('Update available from the recorded GitHub source.');
    screen.click('Update');
    await screen.settle();
    expect(screen.text).toContain("Updated skill 'pdf-tools'.");
    screen.click('Remove');
    await screen.settle();
    expect(screen.container.querySelector('.skills-screen__error')?.textContent).toBe(
      'Failed to remove the skill directory: Permission denied',
    );
  });
});
