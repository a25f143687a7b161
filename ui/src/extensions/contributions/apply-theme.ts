// Putting on an extension's theme as the current theme of the window, in the current mode.
import { availableThemes } from '../../data/theme';
import { useSettingsStore } from '../../data/settings-store';
import { extensionThemeId } from './collect';
import { refreshContributions } from './window-contributions';

/** Collects the contributions anew, so the just enabled extension's theme is offered, and chooses it. */
export async function applyFirstTheme(extensionId: string, contributionId: string | undefined): Promise<void> {
  if (!contributionId) return;
  await refreshContributions();
  const id = extensionThemeId(extensionId, contributionId);
  if (!availableThemes().some((theme) => theme.id === id)) throw new Error('The extension’s theme could not be applied.');
  await useSettingsStore.getState().setThemeId(id);
}
