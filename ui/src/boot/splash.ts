// A little longer than the 320 ms fade in the splash style.
const removeAfterMs = 360;

/** Fades out the boot splash (its style sheet animates the class) and then removes it. */
export function hideBootSplash(doc: Document = document): void {
  const splash = doc.getElementById('boot-splash');
  if (!splash || splash.classList.contains('boot-splash-hidden')) return;
  splash.classList.add('boot-splash-hidden');
  window.setTimeout(() => splash.remove(), removeAfterMs);
}
