// Edits of the folder policy for agents: allowed folders and blocked name fragments.
import type { MountAllowlistSetting } from './security-policies';

type AllowedRoot = MountAllowlistSetting['allowedRoots'][number];

/** The policy with the typed folder added with read-write access; null when the text is empty. */
export function withRoot(
  policy: MountAllowlistSetting,
  input: string,
): MountAllowlistSetting | null {
  const path = input.trim();
  if (path === '') return null;
  const root = { path, readWrite: true, description: '' };
  return { ...policy, allowedRoots: [...policy.allowedRoots, root] };
}

export function withoutRoot(policy: MountAllowlistSetting, index: number): MountAllowlistSetting {
  return { ...policy, allowedRoots: policy.allowedRoots.filter((_, at) => at !== index) };
}

/** The policy with the typed pattern added; null when the text is empty or already listed. */
export function withPattern(
  policy: MountAllowlistSetting,
  input: string,
): MountAllowlistSetting | null {
  const pattern = input.trim();
  if (pattern === '' || policy.blockedPatterns.includes(pattern)) return null;
  return { ...policy, blockedPatterns: [...policy.blockedPatterns, pattern] };
}

export function withoutPattern(policy: MountAllowlistSetting, index: number): MountAllowlistSetting {
  return { ...policy, blockedPatterns: policy.blockedPatterns.filter((_, at) => at !== index) };
}

/** What a root lets agents do. */
export function rootAccess(root: AllowedRoot): string {
  if (root.path === '*') return 'Any folder, except the private names below.';
  return root.readWrite ? 'Read and write access.' : 'Read-only access.';
}
