// The application's settings table as the extension platform reaches it.
import { deleteSetting, getSetting, setSetting } from '../../data/settings';
import type { SettingsAccess } from './host-context';

export const appSettings: SettingsAccess = { get: getSetting, set: setSetting, delete: deleteSetting };
