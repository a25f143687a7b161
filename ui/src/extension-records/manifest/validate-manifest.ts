// Checks a parsed manifest.json and returns the normalised manifest or every problem found.
import { EXTENSION_API_VERSION, apiRangeMatches } from './api-range';
import { contributionCount } from './contribution-lists';
import { readContributions } from './contributions';
import { IssueList, type ValidationResult, isObject, textList, trimmedText } from './issues';
import { readPermissions } from './manifest-permissions';
import type { ExtensionManifest, RemoteAvailability } from './manifest-types';
import { readNetwork } from './network-origins';
import type { ExtensionPermission } from './permissions';

export const MANIFEST_VERSION = 1;

const EXTENSION_ID = /^[A-Za-z0-9](?:[A-Za-z0-9._-]{1,126})[A-Za-z0-9]$/;

const OPTIONAL_TEXTS = [
  'homepage',
  'repository',
  'supportUrl',
  'license',
  'icon',
  'privacy',
  'updateUrl',
  'signature',
] as const;

const AVAILABILITIES: readonly RemoteAvailability[] = ['local_only', 'remote_only', 'local_helper'];

export function isExtensionId(id: string): boolean {
  return EXTENSION_ID.test(id);
}

function requiredText(raw: Record<string, unknown>, field: string, code: string, message: string, issues: IssueList): string {
  const text = trimmedText(raw[field]);
  if (text === undefined) issues.error(code, field, message);
  return text ?? '';
}

function readCompatibility(value: unknown, issues: IssueList): ExtensionManifest['compatibility'] {
  const raw = isObject(value) ? value : {};
  const extensionApi = trimmedText(raw.extensionApi);
  const veskTarn = trimmedText(raw.veskTarn);
  if (extensionApi === undefined) {
    issues.error('extension_api_missing', 'compatibility.extensionApi', 'Extension API compatibility is required.');
  } else {
    const matches = apiRangeMatches(extensionApi);
    if (matches === null) {
      issues.error(
        'extension_api_range_invalid',
        'compatibility.extensionApi',
        'Extension API compatibility must use a supported semver range such as ^1.0.0.',
      );
    } else if (!matches) {
      issues.error(
        'extension_api_unsupported',
        'compatibility.extensionApi',
        `This extension targets extension API ${extensionApi}, but Vesk Tarn supports ${EXTENSION_API_VERSION}.`,
      );
    }
  }
  return { extensionApi: extensionApi ?? '', ...(veskTarn === undefined ? {} : { veskTarn }) };
}

function readAuthor(value: unknown, issues: IssueList): ExtensionManifest['author'] {
  if (value === undefined) return undefined;
  const raw = isObject(value) ? value : {};
  const name = trimmedText(raw.name);
  const url = trimmedText(raw.url);
  if (name === undefined) issues.error('author_name_missing', 'author.name', 'Author name is required.');
  return { name: name ?? '', ...(url === undefined ? {} : { url }) };
}

function readRemoteProfile(value: unknown, issues: IssueList): ExtensionManifest['remoteProfile'] {
  if (value === undefined) return { availability: 'local_only' };
  if (!isObject(value)) {
    issues.warn('remote_profile_invalid', 'remoteProfile', 'Remote profile settings must be an object.');
    return { availability: 'local_only' };
  }
  const availability = value.availability ?? 'local_only';
  if (!AVAILABILITIES.includes(availability as RemoteAvailability)) {
    issues.warn(
      'remote_profile_availability_invalid',
      'remoteProfile.availability',
      'Remote profile availability must be local_only, remote_only, or local_helper.',
    );
    return { availability: 'local_only' };
  }
  return { availability: availability as RemoteAvailability };
}

export function validateManifest(raw: unknown): ValidationResult<ExtensionManifest> {
  if (!isObject(raw)) {
    const error = { code: 'manifest_json_invalid', path: '', message: 'Extension manifest must be valid UTF-8 JSON.' };
    return { ok: false, errors: [error], warnings: [] };
  }
  const issues = new IssueList();
  if (raw.manifestVersion !== MANIFEST_VERSION) {
    issues.error('manifest_version_unsupported', 'manifestVersion', `Manifest version must be ${MANIFEST_VERSION}.`);
  }
  const id = trimmedText(raw.id) ?? '';
  if (!isExtensionId(id)) {
    issues.error('extension_id_invalid', 'id', 'Extension ID must be a stable reverse-DNS style identifier.');
  }
  const name = requiredText(raw, 'name', 'name_missing', 'Extension name is required.', issues);
  const version = requiredText(raw, 'version', 'version_missing', 'Extension version is required.', issues);
  const description = requiredText(raw, 'description', 'description_missing', 'Extension description is required.', issues);
  const compatibility = readCompatibility(raw.compatibility, issues);
  const author = readAuthor(raw.author, issues);
  const remoteProfile = readRemoteProfile(raw.remoteProfile, issues);
  const network = readNetwork(raw.network, issues);
  const permissions = readPermissions(raw.permissions, issues);
  const declared = new Set<ExtensionPermission>(permissions.map((request) => request.id));
  if (declared.has('network.fetch') && (network?.allowedOrigins.length ?? 0) === 0) {
    issues.error(
      'network_allowed_origins_missing',
      'network.allowedOrigins',
      'Extensions that fetch network URLs must declare allowed origins.',
    );
  }
  if (raw.contributions !== undefined) {
    issues.error('manifest_contributions_unsupported', 'contributions', 'Use top-level "contributes", not "contributions".');
  }
  const contributes = readContributions(raw.contributes, declared, issues);
  const entry = trimmedText(raw.entry);
  if (entry === undefined && contributionCount(contributes) === 0) {
    issues.error('entry_or_contributions_missing', '', 'Extensions need an entry file, manifest contributions, or both.');
  }
  const texts = Object.fromEntries(
    OPTIONAL_TEXTS.flatMap((field) => {
      const text = trimmedText(raw[field]);
      return text === undefined ? [] : [[field, text]];
    }),
  );
  return issues.result<ExtensionManifest>({
    manifestVersion: MANIFEST_VERSION,
    id,
    name,
    version,
    description,
    compatibility,
    ...(author === undefined ? {} : { author }),
    ...texts,
    screenshots: textList(raw.screenshots),
    keywords: textList(raw.keywords),
    categories: textList(raw.categories),
    remoteProfile,
    ...(network === undefined ? {} : { network }),
    permissions,
    ...(entry === undefined ? {} : { entry }),
    contributes,
  });
}
