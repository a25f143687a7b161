// The permission every host path needs besides the extension being enabled; null needs none.
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import { UI_REGISTRATIONS } from './services/ui-registrations';

type Family = { default: ExtensionPermission | null; paths?: Record<string, ExtensionPermission | null> };

const FAMILIES: Record<string, Family> = {
  platform: { default: null },
  app: { default: null },
  permissions: { default: null },
  runtime: { default: null },
  assets: { default: null },
  diagnostics: { default: null },
  jobs: { default: null },
  context: { default: 'context.read' },
  chats: { default: 'chats.read', paths: { create: 'chats.write', open: 'chats.write', startRun: 'chats.write' } },
  messages: {
    default: 'messages.read',
    paths: {
      search: 'history.search',
      fetchHistory: 'history.search',
      send: 'messages.write',
      append: 'messages.write',
      registerPreSendHook: 'messages.hooks',
      registerPostMessageHook: 'messages.hooks',
    },
  },
  composer: { default: 'composer.write', paths: { get: 'composer.read', getDraft: 'composer.read' } },
  models: {
    default: 'models.infer',
    paths: {
      // These check `models.infer`, or `models.local` for an on-device model, themselves.
      infer: null,
      stream: null,
      listLocalModels: 'models.local',
      getLocalModelStatus: 'models.local',
      requestLocalModelDownload: 'models.local',
      getLocalModelInstallStatus: 'models.local',
      installLocalModel: 'models.local',
      classifyLocalText: 'models.local',
      registerVirtualModel: 'models.provide',
      listAvailableModels: 'models.provide',
    },
  },
  // Only the caller's own streams can be named.
  'models.stream': { default: null },
  commands: { default: 'commands.provide' },
  rules: { default: 'rules.provide' },
  playbooks: { default: 'playbooks.provide' },
  tasks: { default: 'tasks.provide' },
  'storage.local': { default: 'storage.local' },
  'storage.chat': { default: 'storage.chat' },
  'storage.workspace': { default: 'storage.workspace' },
  resources: {
    default: 'files.read',
    paths: { writeText: 'files.write', writeJson: 'files.write', remove: 'files.write', saveText: 'files.write', saveJson: 'files.write' },
  },
  documents: { default: 'files.read' },
  semanticSearch: { default: 'semantic_search' },
  secrets: { default: 'secrets.read', paths: { set: 'secrets.write', remove: 'secrets.write' } },
  settings: { default: 'settings.provide' },
  themes: { default: 'themes.provide' },
  ui: {
    default: 'ui.dialog',
    paths: {
      showToast: 'notifications.show',
      openDrawer: 'ui.drawer',
      openPopup: 'ui.popup',
      openFullView: 'ui.fullView',
      // These two check the permission of the kind they name.
      updateSurface: null,
      closeSurface: null,
      ...Object.fromEntries(UI_REGISTRATIONS.map(([operation, , , permission]) => [operation, permission])),
      // Checks the permission of the surface it names.
      update: null,
      // Undoing a registration of the caller's own needs nothing more.
      unregister: null,
    },
  },
  clipboard: { default: 'clipboard.write' },
  notifications: { default: 'notifications.show' },
  network: { default: 'network.fetch' },
  events: { default: 'events.subscribe' },
  triggers: { default: 'triggers.provide' },
};

export function splitPath(path: string): { family: string; operation: string } {
  const dot = path.lastIndexOf('.');
  return { family: path.slice(0, Math.max(dot, 0)), operation: path.slice(dot + 1) };
}

/** The permission of a path, null when it needs none, undefined when the family is unknown. */
export function operationPermission(path: string): ExtensionPermission | null | undefined {
  const { family, operation } = splitPath(path);
  const entry = FAMILIES[family];
  if (!entry) return undefined;
  const specific = entry.paths?.[operation];
  return specific === undefined ? entry.default : specific;
}
