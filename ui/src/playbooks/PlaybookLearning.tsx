// What a saved playbook learned and where it goes: its pending Auto Refine results, its revisions
// to roll back, and its export to the personal skills library.
import { useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import { useProvidersStore } from '../models/providers/providers-store';
import { appProtectedModelTasks } from '../data-protection';
import { PlaybookRevisionHistory } from './PlaybookRevisionHistory';
import type { Playbook } from './playbook-types';
import { RefinementReview } from './RefinementReview';
import { formatSkillConversionError } from './skill-conversion';
import { exportPlaybookAsSkill } from './skill-library';
import './playbook-teaching.css';

export function PlaybookLearning(props: { playbook: Playbook; onChanged: () => void }) {
  const { playbook } = props;
  const providers = useProvidersStore((state) => state.providers);
  const chosen = useComposerSelection((selection) => selection.resolved);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const exportSkill = () => {
    setBusy(true);
    setNotice(null);
    const selection = { providerId: chosen?.providerId ?? null, model: chosen?.model ?? null };
    exportPlaybookAsSkill(playbook, selection, providers, appProtectedModelTasks)
      .then(
        (written) => setNotice(`Exported the skill to ${written.installDir}.`),
        (error: unknown) => setNotice(formatSkillConversionError('export', error)),
      )
      .finally(() => setBusy(false));
  };
  return (
    <section className="playbook-learning" aria-label="Auto Refine and revisions">
      <RefinementReview of={{ playbookId: playbook.id }} onAccepted={props.onChanged} />
      <PlaybookRevisionHistory playbookId={playbook.id} version={playbook.updated_at} onRestored={props.onChanged} />
      <button type="button" disabled={busy} onClick={exportSkill}>
        Export as skill
      </button>
      {notice && <p className="playbook-learning__notice">{notice}</p>}
    </section>
  );
}
