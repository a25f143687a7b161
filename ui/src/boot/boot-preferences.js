// Runs inline in the page head before any style or module: applies the theme the interface
// last saved so the first paint already has the user's colours.
(() => {
  const key = 'vesktarn:boot-preferences';
  try {
    const saved = localStorage.getItem(key);
    if (saved === null) return;
    const prefs = JSON.parse(saved);
    const cachedMode = prefs.effectiveMode || prefs.mode;
    let mode = cachedMode;
    if (prefs.mode === 'system') {
      mode = window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    }
    const root = document.documentElement;
    if (mode === 'light' || mode === 'dark') root.setAttribute('data-theme', mode);
    // Colours cached for the other mode would flash wrong until the interface loads.
    const vars = prefs.vars;
    if (vars !== null && typeof vars === 'object' && cachedMode === mode) {
      for (const [name, value] of Object.entries(vars)) {
        if (typeof value === 'string') root.style.setProperty('--' + name, value);
      }
    }
    if (typeof prefs.fontSize === 'number' && Number.isFinite(prefs.fontSize)) {
      root.style.fontSize = prefs.fontSize + 'px';
    }
  } catch {
    try {
      localStorage.removeItem(key);
    } catch {
      // Storage unavailable: the page keeps its defaults.
    }
  }
})();
