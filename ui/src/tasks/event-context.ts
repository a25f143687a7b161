// The text that tells an unattended turn what started it.
import { asObject, parseObject } from './json-values';
import { localShortDateTime } from './schedule';

export const joinLines = (lines: readonly (string | null | undefined | false)[]) =>
  lines.filter((line): line is string => Boolean(line)).join('\n');

/** A local short date and time with its exact UTC text, or the raw text when unreadable. */
export function eventTime(value: unknown): string {
  const raw = typeof value === 'string' ? value : String(value ?? '');
  const local = localShortDateTime(raw);
  return local ? `${local} (exact UTC ${new Date(raw).toISOString()})` : raw;
}

function folderChangeLines(event: Record<string, unknown>): string[] {
  const summary = asObject(event.summary);
  const count = (key: string) => Number(summary[key] ?? 0);
  const changes = Array.isArray(event.changes) ? event.changes.map(asObject) : [];
  const rootName = String(event.rootName ?? '');
  return [
    'Event: Files changed in a watched folder.',
    event.rootPath ? `Folder: ${rootName} (${String(event.rootPath)})` : `Folder: ${rootName}`,
    `Triggered: ${eventTime(event.triggeredAt)}`,
    `Changes: ${count('created')} added, ${count('modified')} updated, ${count('deleted')} deleted, ${count('renamed')} renamed.`,
    `Matched: ${count('matched')}; ignored: ${count('ignored')}.`,
    changes.length ? 'Changed files:' : '',
    ...changes.map((change) => {
      const notes = [
        change.previousPath ? `from ${String(change.previousPath)}` : '',
        typeof change.sizeBytes === 'number' ? `${change.sizeBytes} bytes` : '',
        change.fileType ? `.${String(change.fileType)}` : '',
        change.modifiedAt ? `modified ${eventTime(change.modifiedAt)}` : '',
      ].filter(Boolean);
      return `- ${String(change.kind)}: ${String(change.path)}${notes.length ? ` (${notes.join(', ')})` : ''}`;
    }),
  ];
}

function extensionLines(event: Record<string, unknown>): string[] {
  const external = asObject(event.externalEvent);
  const source = asObject(external.source);
  const links = Array.isArray(external.links) ? external.links.map(asObject) : [];
  return [
    `Event: ${String(event.providerName ?? '')} ${String(event.triggerName ?? '')}`,
    `Title: ${String(external.title ?? '')}`,
    external.summary ? `Summary: ${String(external.summary)}` : '',
    source.label ? `Source: ${String(source.label)}${source.url ? ` (${String(source.url)})` : ''}` : '',
    `Occurred: ${String(external.occurredAt ?? '')}`,
    `Triggered: ${String(event.triggeredAt ?? '')}`,
    links.length ? 'Links:' : '',
    ...links.map((link) => `- ${String(link.label)}: ${String(link.url)}`),
    'Event data:',
    `\`\`\`json\n${JSON.stringify(asObject(external.data), null, 2)}\n\`\`\``,
  ];
}

/** The event context of a dispatch; empty when it has no trigger event. */
export function eventContextText(label: string, triggerEventJson: string | null): string {
  if (!triggerEventJson) return '';
  const event = parseObject(triggerEventJson);
  const header = `Task: ${label}`;
  switch (event.kind) {
    case 'manual':
      return joinLines([header, 'Event: Started manually.']);
    case 'schedule':
      return joinLines([header, `Event: Scheduled for ${eventTime(event.scheduledFor)}.`]);
    case 'folder.changed':
      return joinLines([header, ...folderChangeLines(event)]);
    case 'extension.trigger':
      return joinLines([header, ...extensionLines(event)]);
    default:
      return '';
  }
}
