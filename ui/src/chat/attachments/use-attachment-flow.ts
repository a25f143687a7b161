// The composer's attachment state: what the draft holds, the notice (gone after 3 s) and the
// progress line of the files being added.
import { useEffect, useRef, useState } from 'react';
import type { AttachmentSource } from '../../data/message-attachments';
import { addFiles, addPaths, type AddAttachmentsDeps, type ComposerFile } from './add-attachments';
import { NOTICE_MS } from './attachment-checks';
import { NO_ATTACHMENTS, useComposerAttachments } from './composer-attachments';

export function useAttachmentFlow(draft: string) {
  const attachments = useComposerAttachments((state) => state.byDraft[draft] ?? NO_ATTACHMENTS);
  const [notice, setNotice] = useState<string | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const deps = (source: AttachmentSource): AddAttachmentsDeps => {
    // The draft that was open when adding began keeps what is prepared.
    const store = useComposerAttachments.getState();
    return {
      source,
      current: () => useComposerAttachments.getState().byDraft[draft] ?? NO_ATTACHMENTS,
      append: (attachment) => store.append(draft, attachment),
      notify: (text) => {
        clearTimeout(timer.current);
        setNotice(text);
        timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
      },
      progress: setProgress,
    };
  };

  return {
    attachments,
    notice,
    progress,
    addFiles: (files: ComposerFile[], source: AttachmentSource) => addFiles(files, deps(source)),
    addPaths: (paths: string[], source: AttachmentSource) => addPaths(paths, deps(source)),
    /** Removes one attachment, or all of them when asked and there are several. */
    remove: (id: string, all: boolean) =>
      useComposerAttachments
        .getState()
        .remove(draft, all ? attachments.map((attachment) => attachment.id) : [id]),
  };
}
