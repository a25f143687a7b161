// The network guard's own host rules and its curated rules, beyond the chosen mode.
import { useState } from 'react';
import type { NetworkGuardSetting } from './security-policies';
import { EntryList } from './EntryList';
import { withHost } from './host-rules';
import { APPROVED_ONLY } from './network-guard-record';

type HostListKey = 'customDenyHosts' | 'customAllowHosts';

export interface ManageRulesDialogProps {
  guard: NetworkGuardSetting;
  onChange(guard: NetworkGuardSetting): void;
  /** Answers the failure's message, or null. */
  onRefresh(): Promise<string | null>;
  onDone(): void;
}

function Steps(props: { title: string; steps: readonly string[] }) {
  return (
    <div className="security-dialog__steps">
      <h4>{props.title}</h4>
      <ol>
        {props.steps.map((step) => (
          <li key={step}>{step}</li>
        ))}
      </ol>
    </div>
  );
}

function CuratedRules(props: { guard: NetworkGuardSetting; onRefresh(): Promise<string | null> }) {
  const [refreshing, setRefreshing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const bundle = props.guard.bundleMetadata;
  const refresh = () => {
    setRefreshing(true);
    setFailure(null);
    void props.onRefresh().then((message) => {
      setRefreshing(false);
      setFailure(message);
    });
  };
  return (
    <section className="security-dialog__part" aria-label="Curated rules">
      <h4>Curated rules</h4>
      <p className="security-dialog__curated">
        {bundle
          ? `Updated ${new Date(bundle.updatedAt).toLocaleString()}.`
          : 'Using built-in curated rules.'}
      </p>
      <button type="button" disabled={refreshing} onClick={refresh}>
        {refreshing ? 'Refreshing…' : 'Refresh curated rules'}
      </button>
      {failure && (
        <p className="settings-error" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}

export function ManageRulesDialog(props: ManageRulesDialogProps) {
  const { guard } = props;
  const approvedOnly = guard.presetId === APPROVED_ONLY;

  const hostList = (key: HostListKey, title: string, help: string, emptyText: string) => (
    <section className="security-dialog__part" aria-label={title}>
      <h4>{title}</h4>
      <p className="settings-hint">{help}</p>
      <EntryList
        name={key === 'customDenyHosts' ? 'block_host' : 'allow_host'}
        entries={guard[key]}
        placeholder="example.com"
        emptyText={emptyText}
        onAdd={(text) => {
          const hosts = withHost(guard[key], text);
          if (hosts === null) return false;
          props.onChange({ ...guard, [key]: hosts });
          return true;
        }}
        onRemove={(index) =>
          props.onChange({ ...guard, [key]: guard[key].filter((_, at) => at !== index) })
        }
      />
    </section>
  );

  return (
    <div
      className="security-dialog"
      role="dialog"
      aria-label={approvedOnly ? 'Approved hosts' : 'Manage rules'}
    >
      {approvedOnly ? (
        <>
          <h3>Approved hosts</h3>
          <p>Choose which hosts Zorazir Ovadi is allowed to use.</p>
          <Steps
            title="How Approved Only works"
            steps={['Only sites in your Allow hosts list are reachable.', 'Everything else is blocked.']}
          />
          {hostList(
            'customAllowHosts',
            'Allow hosts',
            'These sites are allowed for web fetch and search. Some direct commands are checked too.',
            'Nothing is approved yet. Built-in web tools will be blocked.',
          )}
        </>
      ) : (
        <>
          <h3>Manage rules</h3>
          <p>Fine-tune which hosts Zorazir Ovadi blocks or allows beyond the selected mode.</p>
          <Steps
            title="How rules are applied"
            steps={[
              'Your Allow hosts win first.',
              'Then your Block hosts.',
              'Then the selected Vesk mode.',
              'If nothing matches, the request is allowed.',
            ]}
          />
          {hostList(
            'customDenyHosts',
            'Block hosts',
            'Enter an exact host such as ads.example.com, or all its subdomains with a leading "*." such as *.example.com.',
            'No custom blocks. Selected mode rules still apply.',
          )}
          {hostList(
            'customAllowHosts',
            'Allow hosts',
            'Allow a host even if the selected mode or a block rule would otherwise stop it.',
            'No overrides. Selected mode blocks apply everywhere.',
          )}
          <CuratedRules guard={guard} onRefresh={props.onRefresh} />
        </>
      )}
      <button type="button" onClick={props.onDone}>
        Done
      </button>
    </div>
  );
}
