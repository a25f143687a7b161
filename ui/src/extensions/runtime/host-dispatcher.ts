// The host side of every facade call: shape check, enabled and permission check, dispatch, and an
// answer reduced to JSON. A bad request never throws past here; it becomes the call's error.
import { ExtensionApiError, invalidArgument } from '../../extension-records/errors';
import { FACADE_FAMILIES } from './facade-families';
import type { ExtensionHostContext } from './host-context';
import { HOST_OPERATIONS } from './host-operations';
import { checkArguments, toJsonValue } from '../../extension-records/json-values';
import { operationPermission } from './operation-permissions';
import { requireEnabled, requirePermission } from './permission-check';

const FACADE_PATHS: ReadonlySet<string> = new Set(
  Object.entries(FACADE_FAMILIES).flatMap(([family, operations]) => operations.map((operation) => `${family}.${operation}`)),
);

export interface ExtensionHostApi {
  call(path: string, args: readonly unknown[]): Promise<unknown>;
}

export function createExtensionHostApi(context: ExtensionHostContext): ExtensionHostApi {
  return {
    async call(path, args) {
      const permission = operationPermission(path);
      const operation = Object.hasOwn(HOST_OPERATIONS, path) ? HOST_OPERATIONS[path] : undefined;
      if (permission === undefined || (operation === undefined && !FACADE_PATHS.has(path))) {
        throw invalidArgument('Unknown extension host call.', { path });
      }
      const record = await context.record();
      if (permission === null) requireEnabled(record);
      else requirePermission(record, permission);
      if (!operation) throw new ExtensionApiError('UNAVAILABLE', 'This extension feature is not available in this window.', { path });
      checkArguments(operation.args, args);
      return toJsonValue(await operation.run({ context, record, args: [...args] }));
    },
  };
}
