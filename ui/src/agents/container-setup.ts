// A container agent's tools, image and limits: the checks the agent dialog applies before saving.
import type { ContainerEnvironment } from './bot-types';

export const MAX_PACKAGES_PER_LIST = 48;
export const MIN_CPU_LIMIT = 0.25;
export const MAX_CPU_LIMIT = 64;
export const MIN_MEMORY_LIMIT_MB = 256;
export const MAX_MEMORY_LIMIT_MB = 262144;

const APT_NAME = /^[a-z0-9][a-z0-9+.-]*$/;
const PYTHON_NAME = /^[a-z0-9][a-z0-9._-]*$/;
const IMAGE_NAME = /^[a-zA-Z0-9][a-zA-Z0-9._:/@+-]{0,254}$/;

export interface ContainerAddOn {
  label: string;
  kind: 'apt' | 'python';
  name: string;
}

/** The tools the agents screen offers beside the ones the image always has. */
export const CONTAINER_ADD_ONS: readonly ContainerAddOn[] = [
  { label: 'FFmpeg', kind: 'apt', name: 'ffmpeg' },
  { label: 'ImageMagick', kind: 'apt', name: 'imagemagick' },
  { label: 'Pandoc', kind: 'apt', name: 'pandoc' },
  { label: 'PDF tools (poppler)', kind: 'apt', name: 'poppler-utils' },
  { label: 'PostgreSQL client', kind: 'apt', name: 'postgresql-client' },
  { label: 'SQLite', kind: 'apt', name: 'sqlite3' },
  { label: 'uv', kind: 'python', name: 'uv' },
];

export const EMPTY_CONTAINER_ENVIRONMENT: ContainerEnvironment = {
  apt_packages: [],
  python_packages: [],
};

/** Trimmed, lower-cased, without blanks or repeats, sorted. */
export function normalizePackageList(names: readonly unknown[]): string[] {
  const kept = new Set<string>();
  for (const name of names) {
    if (typeof name !== 'string') continue;
    const clean = name.trim().toLowerCase();
    if (clean) kept.add(clean);
  }
  return [...kept].sort();
}

/** A stored or answered environment; anything unreadable is the empty one. */
export function readContainerEnvironment(value: unknown): ContainerEnvironment {
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    return { ...EMPTY_CONTAINER_ENVIRONMENT, apt_packages: [], python_packages: [] };
  }
  const record = value as Record<string, unknown>;
  const list = (key: string) => (Array.isArray(record[key]) ? (record[key] as unknown[]) : []);
  const environment: ContainerEnvironment = {
    apt_packages: normalizePackageList(list('apt_packages')),
    python_packages: normalizePackageList(list('python_packages')),
  };
  const rebuild = record.rebuild_id;
  if (typeof rebuild === 'string' && rebuild.trim()) environment.rebuild_id = rebuild.trim();
  return environment;
}

function checkPackageList(names: readonly string[], pattern: RegExp): string | null {
  const list = normalizePackageList(names);
  const bad = list.find((name) => !pattern.test(name));
  if (bad !== undefined) return `${bad} is not a valid package name.`;
  if (list.length > MAX_PACKAGES_PER_LIST) {
    return `Choose ${MAX_PACKAGES_PER_LIST} packages or fewer.`;
  }
  return null;
}

/** The first problem of the two package lists, or null. */
export function validatePackages(aptPackages: readonly string[], pythonPackages: readonly string[]) {
  return checkPackageList(aptPackages, APT_NAME) ?? checkPackageList(pythonPackages, PYTHON_NAME);
}

/**
 * The environment to pass for the managed image; a rebuild asked for with packages carries a
 * new rebuild id.
 */
export function buildContainerEnvironment(
  aptPackages: readonly string[],
  pythonPackages: readonly string[],
  rebuild: boolean,
): ContainerEnvironment {
  const environment: ContainerEnvironment = {
    apt_packages: normalizePackageList(aptPackages),
    python_packages: normalizePackageList(pythonPackages),
  };
  const hasPackages = environment.apt_packages.length + environment.python_packages.length > 0;
  if (rebuild && hasPackages) environment.rebuild_id = `r-${crypto.randomUUID()}`;
  return environment;
}

/** The problem of a custom image name, or null. */
export function validateImageName(image: string): string | null {
  const name = image.trim();
  if (name.includes('://')) return 'Use the image name without https://.';
  if (!name) return 'Enter an image name.';
  if (!IMAGE_NAME.test(name)) {
    return 'Image names can only use letters, numbers, dots, dashes, slashes, colons, plus signs, underscores, or @.';
  }
  return null;
}

/** A CPU limit as typed: null (automatic) when blank. */
export function validateCpuLimit(text: string): string | null {
  if (!text.trim()) return null;
  const cores = Number(text.trim());
  if (!Number.isFinite(cores) || cores < MIN_CPU_LIMIT || cores > MAX_CPU_LIMIT) {
    return 'CPU must be between 0.25 and 64 cores.';
  }
  return null;
}

/** A memory limit as typed: a whole number of MB; null (automatic) when blank. */
export function validateMemoryLimit(text: string): string | null {
  if (!text.trim()) return null;
  const mb = Number(text.trim());
  if (!Number.isInteger(mb) || mb < MIN_MEMORY_LIMIT_MB || mb > MAX_MEMORY_LIMIT_MB) {
    return 'Memory must be between 256 and 262144 MB.';
  }
  return null;
}

/** The parsed limit of a valid field; null when blank. */
export function parseLimit(text: string): number | null {
  return text.trim() ? Number(text.trim()) : null;
}

/** "Custom image · {image}", "Vesk Tarn image" or "Vesk Tarn image + {n} tool(s)". */
export function describeContainerImage(
  image: string | null,
  environment: ContainerEnvironment,
): string {
  if (image?.trim()) return `Custom image · ${image.trim()}`;
  const tools = environment.apt_packages.length + environment.python_packages.length;
  if (tools === 0) return 'Vesk Tarn image';
  return `Vesk Tarn image + ${tools} ${tools === 1 ? 'tool' : 'tools'}`;
}
