// "Undo file changes from this reply": a first click asks, a second one within four seconds puts
// the files back the way they were before the reply. Whether the reply can still be undone is
// asked of the backend each time the answer is shown, so an undone reply is never offered again.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { restoreTurnFiles, undoableFileCount, undoQuestion } from './undo-file-changes';

const CONFIRM_MS = 4000;

type Step = 'rest' | 'confirming' | 'restoring' | 'restored' | 'failed';

export function UndoFileChanges(props: {
  conversationId: string;
  messageId: string;
  fileCount: number;
}) {
  const { conversationId, messageId } = props;
  const [step, setStep] = useState<Step>('rest');
  const [reason, setReason] = useState('');
  // null until the backend has answered; asked again after a failed undo.
  const [undoable, setUndoable] = useState<boolean | null>(null);
  const [failures, setFailures] = useState(0);

  useEffect(() => {
    let current = true;
    undoableFileCount(conversationId, messageId).then(
      (count) => current && setUndoable(count > 0),
      () => current && setUndoable(false),
    );
    return () => {
      current = false;
    };
  }, [conversationId, messageId, failures]);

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
    restoreTurnFiles(conversationId, messageId).then(
      () => setStep('restored'),
      (error: unknown) => {
        setReason(errorMessage(error));
        setStep('failed');
        setFailures((count) => count + 1);
      },
    );
  };

  if (step === 'restoring') return <p className="undo-files muted">Restoring files...</p>;
  if (step === 'restored') return <p className="undo-files muted">Files restored</p>;
  const failure = step === 'failed' && (
    <span className="warning">
      {' '}
      Couldn't restore the files
      {reason !== '' && <span className="undo-files__reason">: {reason}</span>}
    </span>
  );
  if (undoable === null && !failure) return <div className="undo-files" aria-busy="true" />;
  if (undoable !== true) return failure ? <p className="undo-files">{failure}</p> : null;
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
      {failure}
    </div>
  );
}
