// The trigger providers of active extensions: declared in manifests or registered at run time.
import { grantedPermissions, isActive, type ExtensionRecord } from '../extension-records/records';

export const PROVIDERS_CHANGED_EVENT = 'vesktarn:extension-trigger-providers-changed';
export const DEFAULT_MAX_RUNS_PER_HOUR = 20;

export interface TriggerPolicy {
  maxRunsPerHour?: number;
  requiresReview?: boolean;
  notifyOnFailure?: boolean;
}

export interface TriggerDefinition {
  id: string;
  name: string;
  description?: string;
  delivery: 'polling'[];
  configSchema: Record<string, unknown>;
  eventSchema: Record<string, unknown>;
  defaultPolicy?: TriggerPolicy;
}

export interface TriggerProvider {
  id: string;
  name: string;
  description?: string;
  icon?: string;
  triggers: TriggerDefinition[];
  extensionId: string;
  extensionName: string;
  source: 'manifest' | 'runtime';
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function readPolicy(raw: unknown): TriggerPolicy | undefined {
  if (!isObject(raw)) return undefined;
  return {
    ...(typeof raw.maxRunsPerHour === 'number' && raw.maxRunsPerHour >= 0 ? { maxRunsPerHour: raw.maxRunsPerHour } : {}),
    ...(typeof raw.requiresReview === 'boolean' ? { requiresReview: raw.requiresReview } : {}),
    ...(typeof raw.notifyOnFailure === 'boolean' ? { notifyOnFailure: raw.notifyOnFailure } : {}),
  };
}

function readTrigger(raw: unknown): TriggerDefinition | null {
  if (!isObject(raw) || !text(raw.id) || !text(raw.name)) return null;
  const policy = readPolicy(raw.defaultPolicy);
  return {
    id: text(raw.id),
    name: text(raw.name),
    ...(text(raw.description) ? { description: text(raw.description) } : {}),
    delivery: ['polling'],
    configSchema: isObject(raw.configSchema) ? raw.configSchema : {},
    eventSchema: isObject(raw.eventSchema) ? raw.eventSchema : {},
    ...(policy ? { defaultPolicy: policy } : {}),
  };
}

/** A provider entry as a manifest or a registration gives it; null without id, name or triggers. */
export function readProvider(record: ExtensionRecord, raw: unknown, source: TriggerProvider['source']): TriggerProvider | null {
  if (!isObject(raw) || !text(raw.id) || !text(raw.name)) return null;
  const triggers = (Array.isArray(raw.triggers) ? raw.triggers : []).map(readTrigger).filter((t) => t !== null);
  if (!triggers.length) return null;
  return {
    id: text(raw.id),
    name: text(raw.name),
    ...(text(raw.description) ? { description: text(raw.description) } : {}),
    ...(text(raw.icon) ? { icon: text(raw.icon) } : {}),
    triggers,
    extensionId: record.id,
    extensionName: record.manifest.name,
    source,
  };
}

const mayProvide = (record: ExtensionRecord) => isActive(record) && grantedPermissions(record).includes('triggers.provide');

const runtime = new Map<string, TriggerProvider>();
const listeners = new Set<() => void>();
let notifyQueued = false;

function notify(): void {
  if (notifyQueued) return;
  notifyQueued = true;
  queueMicrotask(() => {
    notifyQueued = false;
    listeners.forEach((listener) => listener());
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(PROVIDERS_CHANGED_EVENT));
  });
}

export function subscribeExtensionTriggerProviders(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Adds a provider at run time; the answer removes it again. */
export function registerExtensionTriggerProvider(record: ExtensionRecord, raw: unknown): () => void {
  if (!mayProvide(record)) throw new Error('This extension is not allowed to add task trigger sources.');
  const provider = readProvider(record, raw, 'runtime');
  if (!provider) throw new Error('Trigger providers need an ID, a name and at least one trigger.');
  const key = `${record.id}:${provider.id}`;
  runtime.set(key, provider);
  notify();
  return () => {
    if (runtime.get(key) === provider) {
      runtime.delete(key);
      notify();
    }
  };
}

export function clearExtensionTriggerProviders(extensionId: string): void {
  let removed = false;
  for (const [key, provider] of runtime) {
    if (provider.extensionId === extensionId) removed = runtime.delete(key);
  }
  if (removed) notify();
}

export function listExtensionTriggerProviders(records: readonly ExtensionRecord[]): TriggerProvider[] {
  const byKey = new Map<string, TriggerProvider>();
  for (const record of records.filter(mayProvide)) {
    for (const raw of record.manifest.contributes.triggerProviders ?? []) {
      const provider = readProvider(record, raw, 'manifest');
      if (provider) byKey.set(`${record.id}:${provider.id}`, provider);
    }
  }
  const allowed = new Set(records.filter(mayProvide).map((record) => record.id));
  for (const [key, provider] of runtime) if (allowed.has(provider.extensionId)) byKey.set(key, provider);
  return [...byKey.values()].sort(
    (a, b) =>
      a.name.localeCompare(b.name) || a.extensionName.localeCompare(b.extensionName) || a.id.localeCompare(b.id),
  );
}

export function findTrigger(providers: readonly TriggerProvider[], extensionId: string, providerId: string, triggerId: string) {
  const provider = providers.find((entry) => entry.extensionId === extensionId && entry.id === providerId);
  const trigger = provider?.triggers.find((entry) => entry.id === triggerId);
  return provider && trigger ? { provider, trigger } : null;
}
