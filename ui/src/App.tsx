import { useEffect } from 'react';
import { hideBootSplash } from './boot/splash';

export function App() {
  useEffect(() => {
    hideBootSplash();
  }, []);

  return (
    <main className="app-main">
      <h1>Vesk Tarn</h1>
    </main>
  );
}
