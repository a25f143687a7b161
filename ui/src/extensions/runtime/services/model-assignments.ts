// The model assignments an extension declares: listed with their readiness, set only by their
// own extension.
import type { ExtensionRecord } from '../../../extension-records/records';
import { invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

export interface AssignmentChoice {
  providerId: string;
  model: string;
}

/** The stored assignments, and the one way to change one. */
export interface AssignmentAccess {
  read(): Promise<Record<string, AssignmentChoice>>;
  write(assignmentId: string, choice: AssignmentChoice | null): Promise<void>;
  providerIds(): readonly string[];
}

export const assignmentIdOf = (record: ExtensionRecord, id: string) => `extension:${record.id}.${id}`;

function declared(record: ExtensionRecord, raw: unknown) {
  const given = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.modelAssignment ?? raw.id : undefined;
  const id = typeof given === 'string' ? given.replace(`extension:${record.id}.`, '') : '';
  const entry = record.manifest.contributes.modelAssignments.find((candidate) => candidate.id === id);
  if (!entry) throw invalidArgument('Model assignment must be declared by this extension.', { assignmentId: id });
  return entry;
}

function status(record: ExtensionRecord, entry: { id: string; label?: unknown; description?: unknown }, stored: Record<string, AssignmentChoice>, providers: readonly string[]) {
  const id = assignmentIdOf(record, entry.id);
  const choice = stored[id];
  const ready = choice !== undefined && providers.includes(choice.providerId);
  return {
    id,
    label: typeof entry.label === 'string' ? entry.label : entry.id,
    description: typeof entry.description === 'string' ? entry.description : `Model assignment for ${record.manifest.name}.`,
    configured: choice !== undefined,
    ready,
    ...(choice ? { providerId: choice.providerId, model: choice.model } : {}),
  };
}

export async function listAssignments(record: ExtensionRecord, access: AssignmentAccess) {
  const stored = await access.read();
  return record.manifest.contributes.modelAssignments.map((entry) => status(record, entry, stored, access.providerIds()));
}

export async function assignmentStatus(record: ExtensionRecord, access: AssignmentAccess, raw: unknown) {
  return status(record, declared(record, raw), await access.read(), access.providerIds());
}

export async function setAssignment(record: ExtensionRecord, access: AssignmentAccess, rawId: unknown, rawChoice: unknown) {
  const entry = declared(record, rawId);
  let choice: AssignmentChoice | null = null;
  if (rawChoice !== null && rawChoice !== undefined) {
    const input = isPlainObject(rawChoice) ? rawChoice : {};
    const providerId = typeof input.providerId === 'string' ? input.providerId.trim() : '';
    const model = typeof input.model === 'string' ? input.model.trim() : '';
    if (!providerId || !model) throw invalidArgument('Model assignment selection must include a provider and model.');
    choice = { providerId, model };
  }
  await access.write(assignmentIdOf(record, entry.id), choice);
  return assignmentStatus(record, access, entry.id);
}
