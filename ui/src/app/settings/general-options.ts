// The choices of the general settings.
import type { SendShortcut, ThemeMode } from '../../data/settings-values';

export const THEME_MODE_OPTIONS: readonly { value: ThemeMode; label: string }[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'system', label: 'System' },
];

export const SEND_SHORTCUT_OPTIONS: readonly { value: SendShortcut; label: string }[] = [
  { value: 'enter', label: 'Enter' },
  { value: 'mod', label: 'Ctrl+Enter or Cmd+Enter' },
  { value: 'ctrl', label: 'Ctrl+Enter' },
  { value: 'alt', label: 'Alt+Enter' },
];
