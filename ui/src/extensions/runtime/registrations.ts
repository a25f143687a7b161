// Contributions an extension's code registers while its runtime runs. They are merged into the
// manifest lists of the extension's record, and go away when the runtime stops. Registrations kept
// by another registry (trigger providers) are held here by the function that undoes them, so that
// one id space and one undo cover them all.
import type { Contribution, ContributionListKey } from '../manifest/contribution-lists';
import type { ExtensionRecord } from '../registry/records';

export type RegistrationKind = Extract<
  ContributionListKey,
  'commands' | 'preSendHooks' | 'postMessageHooks' | 'rules' | 'playbooks' | 'virtualModels' | 'tasks'
>;

type Registration =
  | { extensionId: string; kind: RegistrationKind; entry: Contribution }
  | { extensionId: string; undo: () => void };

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
   * entry of the same id field by field; the others are appended. */
  apply(records: readonly ExtensionRecord[]): ExtensionRecord[] {
    if (this.entries.size === 0) return [...records];
    return records.map((record) => {
      const own = [...this.entries.values()].filter(
        (registration) => registration.extensionId === record.id && 'entry' in registration,
      ) as Extract<Registration, { entry: Contribution }>[];
      if (own.length === 0) return record;
      const contributes = { ...record.manifest.contributes };
      for (const { kind, entry } of own) {
        const list = [...contributes[kind]];
        const index = list.findIndex((candidate) => candidate.id === entry.id);
        if (index >= 0) list[index] = { ...list[index], ...entry };
        else list.push(entry);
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
