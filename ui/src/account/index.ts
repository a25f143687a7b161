// What other folders use of account/: its front door.
export { ManageDevices } from './ManageDevices';
export { SecretField } from './SecretField';
export { CodeSignInDialog, EmailSignInDialog, type LinkNotice } from './SignInDialogs';
export { SignOutDialog } from './SignOutDialog';
export { deviceNameFor } from './account-environment';
export {
  type CloudAccountOperations,
  type CloudAccountState,
  useCloudAccount,
} from './account-store';
export type { CloudDevice } from './account-types';
export { fromBase64Url, toBase64Url } from './base64url';
export { OPEN_CLOUD_SETTINGS_EVENT, signInLinkHandler } from './deep-links';
export { formatDeviceDate } from './device-groups';
export { makeDeviceKeyPair } from './envelopes';
export { usePendingApprovalRefresh } from './pending-refresh';
export { randomBytes } from './root-key';
export {
  type ServiceClient,
  type ServiceFetch,
  answerLimitedFetch,
  createServiceClient,
  isSessionExpired,
  serviceHeaders,
} from './service-client';
