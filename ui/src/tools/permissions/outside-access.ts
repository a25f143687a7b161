// Calls allowed to reach a path outside the conversation's folders. Such a call is classified
// `files.read.other` or `files.write.other`; once the user (or a saved choice) allows it, the
// workspace executor lets that one call through instead of refusing the path.
import type { PermissionDescriptor, ToolCall } from '../types';

export type OutsideAccessMode = 'read' | 'write';

const OUTSIDE_RULE_KEYS: Readonly<Record<string, OutsideAccessMode>> = {
  'files.read.other': 'read',
  'files.write.other': 'write',
};

/** Kept by the call object itself, so a grant never outlives the call or reaches another. */
const granted = new WeakMap<ToolCall, OutsideAccessMode>();

/** The access an allowed call of this descriptor grants outside the folders, if any. */
export function outsideAccessOf(descriptor: PermissionDescriptor): OutsideAccessMode | null {
  return OUTSIDE_RULE_KEYS[descriptor.ruleKey] ?? null;
}

/** Records that `call` was allowed as described; only outside-path descriptors grant anything. */
export function grantOutsideAccess(call: ToolCall, descriptor: PermissionDescriptor): void {
  const mode = outsideAccessOf(descriptor);
  if (mode) granted.set(call, mode);
}

/** Whether `call` was allowed to reach outside paths for `mode` (a write grant covers reads). */
export function outsideAccessGranted(call: ToolCall, mode: OutsideAccessMode): boolean {
  const grant = granted.get(call);
  return grant === 'write' || (grant === 'read' && mode === 'read');
}
