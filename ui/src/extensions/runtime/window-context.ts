// The host context of a running extension in the application window.
import { invoke } from '../../lib/backend';
import { shellFetch } from '../../lib/http';
import { readPackage } from '../registry/package-store';
import { getExtension, updateExtension } from '../registry/registry-store';
import { appSettings } from './app-settings';
import { ExtensionApiError } from './errors';
import type { NetworkRequest } from './host-context';
import type { HostContextBase } from './runtime-instance';
import { windowTriggerServices } from '../../triggers/window-triggers';
import { windowSurfaceServices } from '../../surfaces/window-surfaces';

async function sendRequest(request: NetworkRequest) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), request.timeoutMs);
  try {
    const response = await shellFetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.body ?? null,
      signal: controller.signal,
    });
    const headers: Record<string, string> = {};
    response.headers.forEach((value, name) => {
      headers[name] = value;
    });
    return { url: response.url, status: response.status, statusText: response.statusText, headers, text: await response.text() };
  } catch (error) {
    if (controller.signal.aborted) throw new ExtensionApiError('UNAVAILABLE', 'Network request timed out.', { url: request.url });
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export function windowHostContext(extensionId: string): HostContextBase {
  return {
    extensionId,
    record: async () => (await getExtension(extensionId)) ?? null,
    updateGrants: async (grants) => {
      await updateExtension(extensionId, (current) =>
        current ? { ...current, permissions: grants, updatedAt: new Date().toISOString() } : null,
      );
    },
    packageFiles: async () => (await readPackage(extensionId)) ?? [],
    settings: appSettings,
    now: () => new Date(),
    httpFetch: sendRequest,
    triggers: windowTriggerServices,
    surfaces: windowSurfaceServices,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    secrets: {
      load: () => invoke('extension_load_secrets', { extensionId }),
      save: (secrets) => invoke('extension_save_secrets', { extensionId, secrets }),
    },
  };
}
