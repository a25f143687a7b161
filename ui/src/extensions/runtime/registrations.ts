// Contributions an extension's code registers while its runtime runs. They are merged into the
// manifest lists of the extension's record, and go away when the runtime stops. Registrations kept
// by another registry (trigger providers) are held here by the function that undoes them, so that
// one id space and one undo cover them all.
import type { Contribution, ContributionListKey } from '../../extension-records/manifest/contribution-lists';
import type { ExtensionRecord } from '../../extension-records/records';
import type { UiRegistrationKind } from './services/ui-registrations';

export type RegistrationKind =
  | Extract<ContributionListKey, 'commands' | 'preSendHooks' | 'postMessageHooks' | 'rules' | 'playbooks' | 'virtualModels' | 'tasks'>
  | UiRegistrationKind;

// A `change` entry only alters the manifest entry of its id; it is never listed on its own. Entries
// may hold nulls: they remove the field when merged.
type Registration =
  | { extensionId: string; kind: RegistrationKind; entry: Contribution; change?: true }
  | { extensionId: string; undo: () => void };

type EntryRegistration = Extract<Registration, { entry: Contribution }>;

const withoutNulls = (entry: Contribution): Contribution =>
  Object.fromEntries(Object.entries(entry).filter(([, value]) => value !== null)) as Contribution;

export class RuntimeRegistrations {
  private readonly entries = new Map<string, Registration>();
  private readonly listeners = new Set<() => void>();
  private counter = 0;
  private scheduled = false;

  /** Adds an entry and returns the id that undoes it. */
  add(extensionId: string, kind: RegistrationKind, entry: Contribution): string {
    const id = `disposable:${++this.counter}`;
    this.entries.set(id, { extensionId, kind, entry });
    this.changed();
    return id;
  }

  /** Holds a registration made elsewhere by its undo function and returns the id that calls it. */
  hold(extensionId: string, undo: () => void): string {
    const id = `disposable:${++this.counter}`;
    this.entries.set(id, { extensionId, undo });
    return id;
  }

  /** Merges the given fields into the extension's run-time entry of that kind and id; without one,
   * a declared manifest entry is changed by a new entry, whose id is answered. */
  update(extensionId: string, kind: RegistrationKind, patch: Contribution, declared: boolean): { updated: boolean; id?: string } {
    const own = [...this.entries.values()].find(
      (registration): registration is EntryRegistration =>
        registration.extensionId === extensionId && 'entry' in registration && registration.kind === kind && registration.entry.id === patch.id,
    );
    if (own) {
      own.entry = { ...own.entry, ...patch };
      this.changed();
      return { updated: true };
    }
    if (!declared) return { updated: false };
    const id = `disposable:${++this.counter}`;
    this.entries.set(id, { extensionId, kind, entry: patch, change: true });
    this.changed();
    return { updated: true, id };
  }

  /** Undoes a registration of this extension; another extension's id is left alone. */
  remove(extensionId: string, id: string): boolean {
    const registration = this.entries.get(id);
    if (registration?.extensionId !== extensionId) return false;
    this.entries.delete(id);
    if ('undo' in registration) registration.undo();
    else this.changed();
    return true;
  }

  /** The records with their run-time entries merged in: a run-time entry replaces the manifest
   * entry of the same id field by field; the others are appended, changes without an entry dropped. */
  apply(records: readonly ExtensionRecord[]): ExtensionRecord[] {
    if (this.entries.size === 0) return [...records];
    return records.map((record) => {
      const own = [...this.entries.values()].filter(
        (registration): registration is EntryRegistration => registration.extensionId === record.id && 'entry' in registration,
      );
      if (own.length === 0) return record;
      const contributes = { ...record.manifest.contributes };
      for (const { kind, entry, change } of own) {
        const list = [...contributes[kind]];
        const index = list.findIndex((candidate) => candidate.id === entry.id);
        if (index >= 0) list[index] = withoutNulls({ ...list[index], ...entry });
        else if (!change) list.push(withoutNulls(entry));
        contributes[kind] = list;
      }
      return { ...record, manifest: { ...record.manifest, contributes } };
    });
  }

  /** Listeners hear of changes once per turn of the event loop. */
  watch(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    setTimeout(() => {
      this.scheduled = false;
      for (const listener of this.listeners) listener();
    }, 0);
  }
}

export const runtimeRegistrations = new RuntimeRegistrations();
