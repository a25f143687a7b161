// What other folders use of surfaces/: its front door.
export { SurfaceHost } from './SurfaceHost';
export { useSurfaceLifecycle } from './use-surface-lifecycle';
