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
export { publishAppEvent, runningRegistrations, startExtensionRuntimes } from './runtime/setup';

export { AddEntryButton } from './catalog/AddEntryButton';

// What the extension views of surfaces/ run on.
export type { PackageFile } from './package/package-rules';
export { BARE_IMPORT, DYNAMIC_IMPORT, STATIC_FROM, applyReplacements, type Replacement } from './runtime/module-loader';
export { FACADE_FAMILIES } from './runtime/facade-families';
export { HOST_CALL_TIMEOUT_MS, LONG_HOST_CALL_PATHS, LONG_HOST_CALL_TIMEOUT_MS, MAX_HOST_CALL_BYTES } from './runtime/limits';
export { ModelStreams } from './runtime/model-streams';
export { appSettings } from './runtime/app-settings';
export { appendLog } from './runtime/extension-log';
export { dataUrlOf } from './runtime/services/assets';
export { modelStreamLayer } from './runtime/worker-script';
export { readPackage } from './registry/package-store';
export { type ExtensionHostApi, createExtensionHostApi } from './runtime/host-dispatcher';
export { windowHostContext } from './runtime/window-context';
