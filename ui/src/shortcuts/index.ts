// What other folders use of shortcuts/: its front door.
export { type ShortcutLookup, expandShortcutPrompt } from './agent-shortcuts';
export { appExpansionSources } from './expansion-sources';
export { useGlobalShortcutsStore } from './global-shortcuts-store';
export { expandInput } from './input-expansion';
export { findShortcut } from './shortcut-store';
export { registerShortcutTools } from './shortcut-tools';
export type { ComposerKeyEvent } from './slash-browser';
export { SlashBrowser, useSlashBrowser } from './SlashBrowser';
