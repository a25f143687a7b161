// The unsent text of each conversation's composer ("" for a new chat), kept outside the composer
// so that a visit to the settings keeps it, and stored per conversation so that a restart keeps it.
import { useEffect } from 'react';
import { create } from 'zustand';
import { composerDraftSettingKey, deleteSetting, getSetting, setSetting } from '../data/settings';

type Drafts = Record<string, string>;

export const useComposerDrafts = create<{
  byDraft: Drafts;
  set(draft: string, text: string): void;
  update(draft: string, change: (current: string) => string): void;
  /** Shows the stored draft of a conversation unless the composer was written to first. */
  restore(draft: string): Promise<void>;
}>((set, get) => ({
  byDraft: {},
  set: (draft, text) => {
    set(({ byDraft }) => ({ byDraft: { ...byDraft, [draft]: text } }));
    store(draft, text);
  },
  update: (draft, change) => get().set(draft, change(get().byDraft[draft] ?? '')),
  restore: async (draft) => {
    if (draft === '' || draft in get().byDraft) return;
    let stored: unknown = null;
    try {
      stored = await getSetting(composerDraftSettingKey(draft));
    } catch (error: unknown) {
      console.warn('[chat] failed to read the composer draft', error);
    }
    if (draft in get().byDraft) return;
    set(({ byDraft }) => ({
      byDraft: { ...byDraft, [draft]: typeof stored === 'string' ? stored : '' },
    }));
  },
}));

// One write at a time per conversation; texts typed during a write are stored, the latest only,
// once it ends. An empty draft removes the setting, but only after a while: a send empties the
// composer, and its turn's first reads should not queue behind a write.
export const DRAFT_CLEAR_DELAY_MS = 500;

const writing = new Map<string, { next: string | null }>();
const clearing = new Map<string, ReturnType<typeof setTimeout>>();

function store(draft: string, text: string): void {
  if (draft === '') return;
  const clear = clearing.get(draft);
  if (clear !== undefined) clearTimeout(clear);
  clearing.delete(draft);
  if (text === '') {
    clearing.set(
      draft,
      setTimeout(() => {
        clearing.delete(draft);
        write(draft, '');
      }, DRAFT_CLEAR_DELAY_MS),
    );
  } else write(draft, text);
}

function write(draft: string, text: string): void {
  const running = writing.get(draft);
  if (running) {
    running.next = text;
    return;
  }
  const state = { next: text as string | null };
  writing.set(draft, state);
  void (async () => {
    while (state.next !== null) {
      const latest = state.next;
      state.next = null;
      const key = composerDraftSettingKey(draft);
      try {
        await (latest === '' ? deleteSetting(key) : setSetting(key, latest));
      } catch (error: unknown) {
        console.warn('[chat] failed to store the composer draft', error);
      }
    }
    writing.delete(draft);
  })();
}

/** The composer text of a conversation and its setter; the stored draft shows once it is read. */
export function useComposerDraft(draft: string): [string, (text: string) => void] {
  const text = useComposerDrafts((state) => state.byDraft[draft] ?? '');
  useEffect(() => {
    void useComposerDrafts.getState().restore(draft);
  }, [draft]);
  return [text, (next) => useComposerDrafts.getState().set(draft, next)];
}
