// App navigation for extensions: the screens an extension may open, and where they lead.
import { invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

export const EXTENSION_SECTIONS = ['details', 'permissions', 'settings', 'storage', 'jobs', 'activity', 'logs'] as const;
export type ExtensionSection = (typeof EXTENSION_SECTIONS)[number];

const SETTINGS_TARGETS = ['settings.modelAssignments', 'settings.providers', 'settings.general'] as const;

export type AppDestination =
  | { screen: 'extensions'; section: ExtensionSection }
  | { screen: 'settings'; section: (typeof SETTINGS_TARGETS)[number] };

/** Where `app.open` leads; "App navigation needs a supported target." for anything else. */
export function readAppTarget(raw: unknown): AppDestination {
  const target = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.target : undefined;
  const section = EXTENSION_SECTIONS.find((candidate) => target === `extension.${candidate}`);
  if (section) return { screen: 'extensions', section };
  const settings = SETTINGS_TARGETS.find((candidate) => candidate === target);
  if (settings) return { screen: 'settings', section: settings };
  throw invalidArgument('App navigation needs a supported target.', { target: typeof target === 'string' ? target : null });
}

/** The section `app.openExtension` opens; details by default. */
export function readExtensionSection(raw: unknown): ExtensionSection {
  const section = isPlainObject(raw) ? raw.section : raw;
  if (section === undefined || section === null) return 'details';
  const known = EXTENSION_SECTIONS.find((candidate) => candidate === section);
  if (!known) throw invalidArgument('App navigation needs a supported target.', { section: String(section) });
  return known;
}
