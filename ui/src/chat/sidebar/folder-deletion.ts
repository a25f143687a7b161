// The texts of deleting a chat folder.

/** The question under "Delete folder?"; without a known folder, a general one. */
export function folderDeletionQuestion(folder: { name: string; count: number } | null): string {
  if (!folder) return 'This folder will be deleted.';
  return folder.count === 0
    ? `${folder.name} has no chats.`
    : `${folder.name} has ${folder.count} ${folder.count === 1 ? 'chat' : 'chats'}. Choose what happens next.`;
}

export function folderDeletionChoices(count: number) {
  return {
    keep: { label: 'Move chats to Unfiled', hint: `Keep ${count} chats and remove the folder.` },
    remove: { label: 'Delete chats', hint: `Delete ${count} chats with the folder. This cannot be undone.` },
  };
}

export function folderDeletionButton(deleteChats: boolean): string {
  return deleteChats ? 'Delete folder and chats' : 'Delete folder';
}

/** The note after the deletion. */
export function folderDeletedNote(name: string, count: number, deleteChats: boolean): string {
  const folder = name.trim() === '' ? 'Folder' : name;
  if (count === 0) return `${folder} was deleted.`;
  return deleteChats
    ? `${folder} and ${count} chats were deleted.`
    : `${folder} was deleted. ${count} chats moved to Unfiled.`;
}
