// A prepared prompt held for the user's review: the edits they make, and the message it then
// sends.
import { create } from 'zustand';
import type { PreparedUserMessage } from '../assistant/assistant-types';
import { reduceScan } from './file-set';
import { buildScoutModelInput } from './model-input';
import type { HeldContextScout } from './send-hook';

export interface ReviewEdits {
  task: string;
  /** The picked files kept, by workspace-relative path. */
  keptPaths: readonly string[];
}

/** The message of a reviewed prompt: its model input and metadata over the kept files. */
export function reviewedMessage(held: HeldContextScout, edits: ReviewEdits): PreparedUserMessage {
  const { prepared } = held;
  const kept = new Set(edits.keptPaths);
  const scan = reduceScan(
    prepared.scan,
    prepared.scan.hits.filter((hit) => kept.has(hit.relativePath)),
  );
  const { intent, depth } = prepared.metadata;
  const { brief } = prepared;
  return {
    modelInputContent: buildScoutModelInput({ task: edits.task, intent, depth, scan, brief }),
    userMetadata: {
      contextScout: {
        ...prepared.metadata,
        filesSelected: scan.filesSelected,
        symbolsFound: scan.symbolsFound,
        paths: scan.hits.map((hit) => hit.relativePath),
      },
    },
  };
}

/** The held prompt per conversation, shown in the review drawer. */
export const useContextScoutReview = create<{
  held: Readonly<Record<string, HeldContextScout>>;
  hold(held: HeldContextScout): void;
  release(conversationId: string): void;
}>((set) => ({
  held: {},
  hold: (held) => set((state) => ({ held: { ...state.held, [held.conversationId]: held } })),
  release: (conversationId) =>
    set((state) => {
      const { [conversationId]: _released, ...rest } = state.held;
      return { held: rest };
    }),
}));
