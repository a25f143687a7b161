// Reading one batch answer of the model and checking it strictly.
import { isJsonRecord } from '../../lib/json-record';
import { collapsed, isGenericFolderName, normalizeFolderName } from './folder-names';

/** An answer that could not be used as it is; the batch is asked again. */
export class PreviewFormatError extends Error {}

export interface PlannedMove {
  conversationId: string;
  folderName: string;
  existingFolderId?: string;
  newFolderName?: string;
  reason: string;
}

export interface KnownFolder {
  id: string;
  name: string;
}

const TAGGED = /<auto_organize_json>([\s\S]*?)<\/auto_organize_json>/i;
const FENCED = /```[^\n`]*\n?([\s\S]*?)```/;

function answerObject(text: string): Record<string, unknown> {
  const tagged = TAGGED.exec(text)?.[1];
  const source = tagged ?? FENCED.exec(text)?.[1] ?? text;
  const start = source.indexOf('{');
  const end = source.lastIndexOf('}');
  if (start < 0 || end <= start)
    throw new PreviewFormatError('The model answered, but not with a readable preview.');
  let value: unknown;
  try {
    value = JSON.parse(source.slice(start, end + 1));
  } catch {
    value = null;
  }
  if (!isJsonRecord(value))
    throw new PreviewFormatError('The model answered, but the preview was not readable.');
  return value;
}

/** The moves of one batch; a `PreviewFormatError` when the answer does not place every chat. */
export function readBatchAnswer(
  text: string,
  chatIds: readonly string[],
  folders: readonly KnownFolder[],
  allowNewFolders: boolean,
): PlannedMove[] {
  const assignments = answerObject(text).assignments;
  if (!Array.isArray(assignments))
    throw new PreviewFormatError('The model answered, but the preview was missing assignments.');
  if (assignments.length === 0 && chatIds.length > 0)
    throw new PreviewFormatError('The model answered, but the preview did not include any chats.');
  const pending = new Set(chatIds);
  const moves: PlannedMove[] = [];
  for (const assignment of assignments) {
    if (!isJsonRecord(assignment)) continue;
    const conversationId = assignment.conversation_id;
    if (typeof conversationId !== 'string' || !pending.has(conversationId)) continue;
    pending.delete(conversationId);
    const reason =
      typeof assignment.reason === 'string' && collapsed(assignment.reason, 80) !== ''
        ? collapsed(assignment.reason, 80)
        : 'No clear folder match.';
    const byId = folders.find((folder) => folder.id === assignment.folder_id);
    if (byId) {
      moves.push({ conversationId, folderName: byId.name, existingFolderId: byId.id, reason });
      continue;
    }
    const name = typeof assignment.folder_name === 'string' ? collapsed(assignment.folder_name, 60) : '';
    if (name === '') throw new PreviewFormatError('The preview did not assign every chat to a folder.');
    const byName = folders.find((folder) => normalizeFolderName(folder.name) === normalizeFolderName(name));
    if (byName) {
      moves.push({ conversationId, folderName: byName.name, existingFolderId: byName.id, reason });
      continue;
    }
    if (!allowNewFolders || isGenericFolderName(name))
      throw new PreviewFormatError('The preview used a folder that is not available.');
    moves.push({ conversationId, folderName: name, newFolderName: name, reason });
  }
  if (pending.size > 0) throw new PreviewFormatError('The preview did not include every chat.');
  return moves;
}
