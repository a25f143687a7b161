// The prepared attachments of each conversation's unsent message ("" for a new chat), kept
// outside the composer like its text.
import { create } from 'zustand';
import {
  deleteStoredCopies,
  type NewMessageAttachment,
} from '../../data/message-attachments';

type Held = Record<string, NewMessageAttachment[]>;

export const useComposerAttachments = create<{
  byDraft: Held;
  append(draft: string, attachment: NewMessageAttachment): void;
  /** Takes the attachments out of the composer and deletes their stored copies. */
  remove(draft: string, ids: readonly string[]): void;
  /** Takes the attachments out of the composer once they were sent with a message. */
  clear(draft: string): void;
}>((set, get) => ({
  byDraft: {},
  append: (draft, attachment) =>
    set(({ byDraft }) => ({
      byDraft: { ...byDraft, [draft]: [...(byDraft[draft] ?? []), attachment] },
    })),
  remove: (draft, ids) => {
    const held = get().byDraft[draft] ?? [];
    const removed = held.filter((attachment) => ids.includes(attachment.id));
    set(({ byDraft }) => ({
      byDraft: { ...byDraft, [draft]: held.filter((attachment) => !ids.includes(attachment.id)) },
    }));
    void deleteStoredCopies(removed.map((attachment) => attachment.storagePath));
  },
  clear: (draft) => set(({ byDraft }) => ({ byDraft: { ...byDraft, [draft]: [] } })),
}));

export const NO_ATTACHMENTS: readonly NewMessageAttachment[] = [];
