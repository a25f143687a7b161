// A reminder draft a tool opened for review: the task screen takes it into its editor.
import { create } from 'zustand';
import type { TaskDraft } from './task-draft';

interface ReviewDraftState {
  draft: TaskDraft | null;
  open(draft: TaskDraft): void;
  take(): TaskDraft | null;
}

export const useReviewDraftStore = create<ReviewDraftState>((set, get) => ({
  draft: null,
  open: (draft) => set({ draft }),
  take: () => {
    const { draft } = get();
    if (draft) set({ draft: null });
    return draft;
  },
}));
