// The confirmation before the network guard is turned on.
import { useState } from 'react';

const NOTES = [
  ['What it covers well', 'VeskTarn checks built-in web fetch and web search requests before they are sent.'],
  [
    'What it tries to help with',
    'It also tries to catch some common direct commands like curl, wget, git clone, dig, nslookup, host, and ping when the destination is obvious. Scripts, chained commands, and custom code can still get around this.',
  ],
  [
    'Keep reviewing approvals',
    'Review any command that installs software, runs scripts, or fetches from the network. If a command looks risky or unclear, do not approve it.',
  ],
] as const;

export function EnableGuardDialog(props: { onEnable(): void; onCancel(): void }) {
  const [understood, setUnderstood] = useState(false);
  return (
    <div className="security-dialog" role="dialog" aria-label="Turn on Zorazir Ovadi?">
      <h3>Turn on Zorazir Ovadi?</h3>
      <p>Zorazir Ovadi helps reduce unwanted web access in VeskTarn.</p>
      {NOTES.map(([title, text]) => (
        <div className="security-dialog__note" key={title}>
          <h4>{title}</h4>
          <p>{text}</p>
        </div>
      ))}
      <label>
        <input
          type="checkbox"
          name="guard_understood"
          checked={understood}
          onChange={(event) => setUnderstood(event.target.checked)}
        />
        <span>
          I understand Zorazir Ovadi helps reduce unwanted web access, but it does not fully control
          all command-line traffic.
        </span>
      </label>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" disabled={!understood} onClick={props.onEnable}>
        Enable Zorazir Ovadi
      </button>
    </div>
  );
}
