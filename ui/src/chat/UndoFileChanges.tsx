// "Undo file changes from this reply": a first click asks, a second one within four seconds puts
// the files back the way they were before the reply.
import { useEffect, useState } from 'react';
import { restoreTurnFiles, undoQuestion } from './undo-file-changes';

const CONFIRM_MS = 4000;

type Step = 'rest' | 'confirming' | 'restoring' | 'restored' | 'failed';

export function UndoFileChanges(props: {
  conversationId: string;
  messageId: string;
  fileCount: number;
}) {
  const [step, setStep] = useState<Step>('rest');

  useEffect(() => {
    if (step !== 'confirming') return undefined;
    const timer = setTimeout(() => setStep('rest'), CONFIRM_MS);
    return () => clearTimeout(timer);
  }, [step]);

  const click = () => {
    if (step === 'rest' || step === 'failed') {
      setStep('confirming');
      return;
    }
    if (step !== 'confirming') return;
    setStep('restoring');
    restoreTurnFiles(props.conversationId, props.messageId).then(
      () => setStep('restored'),
      () => setStep('failed'),
    );
  };

  if (step === 'restoring') return <p className="undo-files muted">Restoring files...</p>;
  if (step === 'restored') return <p className="undo-files muted">Files restored</p>;
  return (
    <div className="undo-files">
      <button type="button" onClick={click}>
        {step === 'confirming'
          ? undoQuestion(props.fileCount)
          : 'Undo file changes from this reply'}
      </button>
      {step === 'confirming' && (
        <span className="muted">
          {' '}
          Click again to put the files back the way they were before this reply.
        </span>
      )}
      {step === 'failed' && <span className="warning"> Couldn't restore the files</span>}
    </div>
  );
}
