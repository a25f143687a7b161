// One operation of the host API: the argument kinds it takes and what runs it.
import type { ExtensionRecord } from '../../extension-records/records';
import type { ExtensionHostContext } from './host-context';
import type { ArgumentKind } from '../../extension-records/json-values';

export interface OperationCall {
  context: ExtensionHostContext;
  record: ExtensionRecord;
  args: unknown[];
}

export interface HostOperation {
  args: readonly ArgumentKind[];
  run(call: OperationCall): Promise<unknown> | unknown;
}
