// What other folders use of memory/: its front door.
export { KeepInMemoryButton } from './KeepInMemoryButton';
export { MemoryBankScreen } from './MemoryBankScreen';
export { WorkingBriefPanel } from './WorkingBriefPanel';
export {
  MEMORY_OWNER_TYPES,
  type MemoryOwner,
  type MemoryOwnerType,
  type PromptMemoryPack,
  loadAttachedMemoryPacks,
  memoryContextOf,
  packFormOf,
  turnMemoryOwners,
} from './attached-packs';
export type { CandidateKind } from './folder-candidates';
export {
  type CandidateEdit,
  FOLDER_INBOX_CHANGED_EVENT,
  type FolderMemoryCandidate,
  acceptFolderMemoryCandidate,
  dismissFolderMemoryCandidate,
  editFolderMemoryCandidate,
  listFolderMemoryInbox,
} from './folder-inbox';
export {
  type FolderMemoryItemEdit,
  forgetFolderMemoryItem,
  saveFolderMemoryItem,
} from './folder-pack-edits';
export { loadConversationMemoryContext } from './memory-context';
export { announceMemoryPacksChanged } from './memory-events';
export { attachPackToOwner, detachPackFromOwner, listMemoryBankMounts } from './memory-mounts';
export {
  type MemoryPack,
  archiveMemoryPackById,
  cloneMemoryPackById,
  deleteMemoryPackById,
  getMemoryPackById,
  listMemoryBankPacks,
  listPackRevisionHistory,
  renameMemoryPackById,
  restoreMemoryPackById,
  updateMemoryPackTagsById,
} from './memory-packs';
export { changePackMount } from './mount-changes';
export { runMemoryBankSearch } from './pack-search';
export { appReconcilerDeps, useMemoryReconciler } from './queue-driver';
export {
  type MemoryModels,
  type ReconcilerDeps,
  keepMessageForMemory,
  reconcileWorkingBriefNow,
} from './reconciler';
export { saveConversationToMemory } from './save-to-memory';
export { loadWorkingBriefPrompt, maybeCreateOrUpdateWorkingBriefForTurn } from './turn-hook';
export type { WorkingBrief } from './working-briefs';
