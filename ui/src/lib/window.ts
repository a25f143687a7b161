// The window this page runs in.
import { invoke } from './backend';

/** Shows the window, unminimised and focused, wherever it was (hidden to the tray included). */
export async function bringWindowForward(): Promise<void> {
  await invoke('plugin:window|show');
  await invoke('plugin:window|unminimize');
  await invoke('plugin:window|set_focus');
}
