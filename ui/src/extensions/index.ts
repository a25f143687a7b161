// What other folders use of extensions/: its front door.
export { ExtensionsScreen } from './ExtensionsScreen';
export { type CatalogEntry, listPopular, sha256Hex } from './catalog/catalog-client';
export { useCatalogLinkStore } from './catalog/catalog-link-store';
export { entryInitials } from './catalog/entry-initials';
export { AssistantBehaviorField } from './contributions/AssistantBehaviorField';
export { type UiItem, type UiSurface, itemText, loadsViewFirst } from './contributions/ui-items';
export { type WhenFacts, factsRead, whenHolds } from './contributions/when';
export {
  activateWindowUiItem,
  currentContributions,
  watchContributions,
} from './contributions/window-contributions';
export { useExtensionNavigation } from './navigation-request';
export { quickAddFromCatalog } from './registry/quick-add';
export { publishAppEvent, startExtensionRuntimes } from './runtime/setup';

export { AddEntryButton } from './catalog/AddEntryButton';
