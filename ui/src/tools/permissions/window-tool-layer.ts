// The window's approvals and permission check, once the window's wiring has started them.
import type { ToolApprovals } from './approvals';
import type { PermissionCheckServices } from './check';

export interface WindowToolLayer {
  approvals: ToolApprovals;
  /** What the permission check of a chat in the window reads. */
  check: PermissionCheckServices;
}

let started: WindowToolLayer | null = null;

export function setWindowToolLayer(layer: WindowToolLayer): void {
  started = layer;
}

/** The window's tool layer; null until a start has opened the database. */
export function windowToolLayer(): WindowToolLayer | null {
  return started;
}
