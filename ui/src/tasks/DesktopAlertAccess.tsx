// The desktop alert destination's permission line, with the action that fixes it.
import { useEffect, useState } from 'react';
import {
  desktopAlertStatus,
  readDesktopAlertState,
  requestDesktopAlerts,
  type DesktopAlertState,
} from './desktop-alert-access';

export function DesktopAlertAccess() {
  const [state, setState] = useState<DesktopAlertState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void readDesktopAlertState().then((read) => live && setState(read));
    return () => {
      live = false;
    };
  }, []);

  const act = async () => {
    setProblem(null);
    if (state === 'denied') {
      setState(await readDesktopAlertState());
      return;
    }
    const answer = await requestDesktopAlerts();
    setState(answer.state);
    setProblem(answer.problem);
  };

  const status = desktopAlertStatus(state);
  return (
    <span className="task-editor__desktop-access">
      <span>{status.text}</span>
      {status.action && (
        <button type="button" onClick={() => void act()}>
          {status.action}
        </button>
      )}
      {problem && <span role="alert">{problem}</span>}
    </span>
  );
}
