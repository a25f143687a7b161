// The toasts of the window, newest last, each with a button that closes it early.
import { dismissToast, useToasts } from '../lib/toasts';
import './toasts.css';

export function ToastList() {
  const toasts = useToasts((state) => state.toasts);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className="toast">
          <strong className="toast__title">{toast.title}</strong>
          {toast.body ? <span className="toast__body">{toast.body}</span> : null}
          <button type="button" className="toast__close" aria-label="Dismiss" onClick={() => dismissToast(toast.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
