// The resources and documents families: the user's chosen files and folders.
import { ExtensionApiError } from '../../extension-records/errors';
import { appendActivity } from './extension-log';
import type { ExtensionHostContext } from './host-context';
import type { HostOperation } from './host-operation';
import type { ExtensionRecord } from '../../extension-records/records';
import { EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS, EXTENSION_RESOURCE_MAX_READ_BYTES, EXTENSION_RESOURCE_MAX_WRITE_BYTES } from './limits';
import { hasPermission } from './permission-check';
import { ResourceGrantStore } from './services/resource-grants';
import {
  extractText,
  listFolder,
  pickResources,
  readJson,
  readText,
  removeResource,
  type ResourceServices,
  saveResource,
  writeJsonFile,
  writeTextFile,
} from './services/resources';

function servicesOf(context: ExtensionHostContext): ResourceServices {
  if (!context.userFiles) throw new ExtensionApiError('UNAVAILABLE', 'Files are not available.');
  return { extensionId: context.extensionId, files: context.userFiles, grants: new ResourceGrantStore(context.settings), now: () => context.now() };
}

const reading = (run: (services: ResourceServices, raw: unknown) => Promise<unknown>): HostOperation => ({
  args: ['any'],
  run: ({ context, args }) => run(servicesOf(context), args[0]),
});

const acting = (action: string, run: (services: ResourceServices, raw: unknown) => Promise<{ path?: string; cancelled?: boolean }>): HostOperation => ({
  args: ['any'],
  run: async ({ context, args }) => {
    const result = await run(servicesOf(context), args[0]);
    if (result.cancelled !== true) {
      await appendActivity(context.settings, context.extensionId, { category: 'resource', action, summary: `${action} ${result.path ?? 'a file'}`, metadata: { path: result.path } }, context.now());
    }
    return result;
  },
});

const picking = (kind?: 'file' | 'folder'): HostOperation => ({
  args: ['any'],
  run: async ({ context, args }) => {
    const result = await pickResources(servicesOf(context), args[0], kind);
    if (!result.cancelled) {
      await appendActivity(context.settings, context.extensionId, { category: 'resource', action: 'pick', summary: `Chose ${result.resources.length} ${kind ?? 'item'}(s)`, metadata: { paths: result.resources.map((resource) => resource.path) } }, context.now());
    }
    return result;
  },
});

export const RESOURCE_OPERATIONS: Readonly<Record<string, HostOperation>> = {
  'resources.pick': picking(),
  'resources.pickFile': picking('file'),
  'resources.pickFolder': picking('folder'),
  'resources.readText': reading(readText),
  'resources.readJson': reading(readJson),
  'resources.list': reading(listFolder),
  'resources.writeText': acting('Wrote', writeTextFile),
  'resources.writeJson': acting('Wrote', writeJsonFile),
  'resources.remove': acting('Removed', removeResource),
  'resources.saveText': acting('Saved', async (services, raw) => {
    const saved = await saveResource(services, raw, 'text');
    return { ...saved, path: saved.resource?.path };
  }),
  'resources.saveJson': acting('Saved', async (services, raw) => {
    const saved = await saveResource(services, raw, 'json');
    return { ...saved, path: saved.resource?.path };
  }),
  'documents.extractText': reading(extractText),
};

/** What `platform.getCapabilities` tells of files and documents. */
export function fileCapabilities(context: ExtensionHostContext, record: ExtensionRecord) {
  const offered = context.userFiles !== undefined;
  const canRead = offered && hasPermission(record, 'files.read');
  return {
    resources: {
      canPick: canRead,
      canReadText: canRead,
      canSaveText: offered && hasPermission(record, 'files.write'),
      maxReadBytes: EXTENSION_RESOURCE_MAX_READ_BYTES,
      maxWriteBytes: EXTENSION_RESOURCE_MAX_WRITE_BYTES,
    },
    documents: { canExtractText: canRead, supportedKinds: ['text', 'pdf'], maxExtractChars: EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS },
  };
}
