// What other folders use of security/: its front door.
export { FolderPolicySettings } from './FolderPolicySettings';
export { NetworkGuardSettings } from './NetworkGuardSettings';
export {
  pushSecurityPolicies,
  pushSenderGroupPolicy,
  readMountAllowlist,
} from './security-policies';

export { SandboxSettings } from './SandboxSettings';
