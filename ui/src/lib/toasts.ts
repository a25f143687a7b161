// The window's toasts: short confirmations that go away by themselves. Any module may show one;
// the one toast list of the window shows them.
import { create } from 'zustand';

export interface Toast {
  id: number;
  title: string;
  body: string | null;
}

export const TOAST_MS = 5_000;
/** The oldest toast gives way when more would show. */
export const MAX_TOASTS = 4;

interface ToastState {
  toasts: Toast[];
}

export const useToasts = create<ToastState>(() => ({ toasts: [] }));

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  useToasts.setState((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
}

/** Shows `title` (and `body` below it) for `TOAST_MS`; answers the toast's id. */
export function showToast(title: string, body: string | null = null): number {
  const toast: Toast = { id: nextId++, title, body: body?.trim() ? body : null };
  const kept = [...useToasts.getState().toasts, toast];
  for (const dropped of kept.splice(0, Math.max(0, kept.length - MAX_TOASTS))) {
    clearTimeout(timers.get(dropped.id));
    timers.delete(dropped.id);
  }
  useToasts.setState({ toasts: kept });
  timers.set(
    toast.id,
    setTimeout(() => dismissToast(toast.id), TOAST_MS),
  );
  return toast.id;
}
