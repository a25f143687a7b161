// The normalised manifest: known fields only, texts trimmed, every contribution list present.
import type { Contributions } from './contribution-lists';
import type { ExtensionPermission } from './permissions';

export type RemoteAvailability = 'local_only' | 'remote_only' | 'local_helper';

export interface PermissionRequest {
  id: ExtensionPermission;
  required: boolean;
  reason?: string;
}

export interface ExtensionManifest {
  manifestVersion: 1;
  id: string;
  name: string;
  version: string;
  description: string;
  compatibility: { extensionApi: string; veskTarn?: string };
  author?: { name: string; url?: string };
  homepage?: string;
  repository?: string;
  supportUrl?: string;
  license?: string;
  icon?: string;
  privacy?: string;
  updateUrl?: string;
  signature?: string;
  screenshots: string[];
  keywords: string[];
  categories: string[];
  remoteProfile: { availability: RemoteAvailability };
  network?: { allowedOrigins: string[] };
  permissions: PermissionRequest[];
  entry?: string;
  contributes: Contributions;
}
