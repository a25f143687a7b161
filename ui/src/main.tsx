import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';

// The interface is loaded once the page has painted its splash: evaluated at once, its bundle
// would hold the window blank until it ran. A page that does not paint (a hidden window) loads
// it after a moment all the same.
const SPLASH_FALLBACK_MS = 100;

async function mount(): Promise<void> {
  const container = document.getElementById('root');
  if (!container) throw new Error('The page has no #root element');
  const { App } = await import('./app/App');
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

let started = false;
function start(): void {
  if (started) return;
  started = true;
  void mount();
}

requestAnimationFrame(() => setTimeout(start, 0));
setTimeout(start, SPLASH_FALLBACK_MS);
