// Importing a skill folder as a playbook: the folder chosen in the dialog, its draft reviewed
// before it is saved.
import { useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import { pickFolder } from '../lib/folder-dialog';
import { useProvidersStore } from '../models/providers/providers-store';
import { appProtectedModelTasks } from '../data-protection';
import { PlaybookDraftReview } from './PlaybookDraftReview';
import type { PlaybookDraftContent, PlaybookSnapshot } from './playbook-snapshot';
import type { Playbook } from './playbook-types';
import { formatSkillConversionError } from './skill-conversion';
import { draftFromSkillFolder, saveImportedDraft } from './skill-library';

export function SkillImportButton(props: { workspacePath: string | null; onSaved: (playbook: Playbook) => void }) {
  const providers = useProvidersStore((state) => state.providers);
  const chosen = useComposerSelection((selection) => selection.resolved);
  const [draft, setDraft] = useState<{ folder: string; draft: PlaybookDraftContent | PlaybookSnapshot } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const importSkill = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const folder = await pickFolder('Choose a skill folder', props.workspacePath);
      if (!folder) return;
      const selection = { providerId: chosen?.providerId ?? null, model: chosen?.model ?? null };
      setDraft({ folder, draft: await draftFromSkillFolder(folder, selection, providers, appProtectedModelTasks) });
    } catch (error) {
      setFailure(formatSkillConversionError('import', error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" className="playbooks__import" disabled={busy} onClick={() => void importSkill()}>
        Import a skill…
      </button>
      {failure && <p role="alert">{failure}</p>}
      {draft && (
        <PlaybookDraftReview
          key={draft.folder}
          draft={draft.draft}
          workspacePath={props.workspacePath}
          notice={null}
          onSave={(reviewed) => saveImportedDraft(draft.draft, reviewed)}
          onDone={(playbook) => {
            setDraft(null);
            if (playbook) props.onSaved(playbook);
          }}
        />
      )}
    </>
  );
}
