// The strip along the bottom of the window that holds the extensions' status pills; absent without pills.
import { ItemButtons } from './ExtensionItems';
import { useUiItems } from './use-ui-items';

export function StatusBar() {
  const pills = useUiItems('statusBar');
  if (pills.length === 0) return null;
  return (
    <footer className="status-bar" aria-label="Status bar">
      <ItemButtons items={pills} className="extension-items--statusBar" />
    </footer>
  );
}
