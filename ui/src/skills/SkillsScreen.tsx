// The skills screen: search the catalog or the user's GitHub sources, look at a skill before
// installing it, install it, and open, enable, disable, update or remove the installed skills.
import { useCallback, useEffect, useState } from 'react';
import { FailureNotice } from '../lib/FailureNotice';
import { errorMessage } from '../lib/backend';
import { DirectoryKeyForm } from './DirectoryKeyForm';
import { InstalledSkillPanel } from './InstalledSkillPanel';
import { type InstalledSkill, listInstalledSkills } from './installed-skills';
import {
  catalogDetail,
  installedDetail,
  installEntry,
  openSkillFolder,
  removeSkill,
  searchCatalog,
  setEnabled,
  updateSkill,
  updateStatus,
  type ActionOutcome,
} from './skill-actions';
import type {
  InstalledSkillDetail,
  SkillCatalogEntry,
  SkillDetail,
  SkillUpdateStatus,
} from './skill-commands';
import { SkillSources } from './SkillSources';
import { useShownInView } from './use-shown-in-view';
import './skills.css';

function DetailPanel(props: { detail: SkillDetail; onInstall(): void }) {
  const { detail } = props;
  const panel = useShownInView<HTMLElement>(detail);
  return (
    <section ref={panel} className="skills-detail" aria-label={`Details of ${detail.name}`}>
      <h3>{detail.name}</h3>
      <p>{detail.description}</p>
      <p className="skills-detail__source">{detail.packageRef}</p>
      <pre className="skills-detail__content">{detail.skillContent}</pre>
      <ul className="skills-detail__files">
        {detail.files.map((file) => (
          <li key={file.path}>
            {file.path} <span>({file.kind})</span>
          </li>
        ))}
      </ul>
      <button type="button" onClick={props.onInstall}>
        Install
      </button>
    </section>
  );
}

function InstalledRow(props: {
  skill: InstalledSkill;
  status: SkillUpdateStatus | undefined;
  onAction(action: Promise<ActionOutcome>): void;
  onCheck(): void;
  onOpen(): void;
}) {
  const { skill, status } = props;
  return (
    <li className="skills-installed__row" data-skill={skill.name}>
      <div>
        <strong>{skill.name}</strong> <span className="skills-installed__source">{skill.source}</span>
        <div className="skills-installed__description">{skill.description}</div>
        {status ? <div className="skills-installed__status">{status.reason}</div> : null}
      </div>
      <div className="skills-installed__actions">
        <label>
          <input
            type="checkbox"
            checked={skill.enabled}
            onChange={(event) => props.onAction(setEnabled(skill, event.target.checked))}
          />{' '}
          Enabled
        </label>
        <button type="button" onClick={props.onOpen}>
          Details
        </button>
        <button type="button" onClick={props.onCheck}>
          Check for update
        </button>
        {status?.updateAvailable ? (
          <button type="button" onClick={() => props.onAction(updateSkill(skill))}>
            Update
          </button>
        ) : null}
        <button type="button" onClick={() => props.onAction(removeSkill(skill))}>
          Remove
        </button>
      </div>
    </li>
  );
}

export function SkillsScreen() {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<SkillCatalogEntry[]>([]);
  const [detail, setDetail] = useState<{
    detail: SkillDetail;
    install: () => Promise<ActionOutcome>;
  } | null>(null);
  const [opened, setOpened] = useState<{ skill: InstalledSkill; detail: InstalledSkillDetail } | null>(
    null,
  );
  const [installed, setInstalled] = useState<InstalledSkill[]>([]);
  const [statuses, setStatuses] = useState<Record<string, SkillUpdateStatus>>({});
  const [notice, setNotice] = useState<ActionOutcome | null>(null);
  // A search that failed, offered again.
  const [failedSearch, setFailedSearch] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => {
    try {
      setInstalled(await listInstalledSkills(null));
    } catch (error) {
      setNotice({ ok: false, message: errorMessage(error) });
    }
  }, []);
  useEffect(() => void reload(), [reload]);

  const run = async (action: Promise<ActionOutcome>) => {
    setBusy(true);
    const outcome = await action;
    setNotice(outcome);
    setBusy(false);
    await reload();
  };

  const search = async () => {
    setBusy(true);
    setNotice(null);
    setFailedSearch(null);
    try {
      setResults(await searchCatalog(query));
      setDetail(null);
    } catch (error) {
      setFailedSearch(errorMessage(error));
    }
    setBusy(false);
  };

  const open = async (entry: SkillCatalogEntry) => {
    setBusy(true);
    try {
      setDetail({ detail: await catalogDetail(entry), install: () => installEntry(entry, null) });
    } catch (error) {
      setNotice({ ok: false, message: errorMessage(error) });
    }
    setBusy(false);
  };

  const openInstalled = async (skill: InstalledSkill) => {
    try {
      setOpened({ skill, detail: await installedDetail(skill) });
    } catch (error) {
      setNotice({ ok: false, message: errorMessage(error) });
    }
  };

  const check = async (skill: InstalledSkill) => {
    try {
      const status = await updateStatus(skill);
      setStatuses((current) => ({ ...current, [skill.dirPath]: status }));
    } catch (error) {
      setNotice({ ok: false, message: errorMessage(error) });
    }
  };

  return (
    <div className="skills-screen" aria-busy={busy}>
      <h2>Skills</h2>
      <DirectoryKeyForm />
      <form
        className="skills-screen__search"
        onSubmit={(event) => {
          event.preventDefault();
          void search();
        }}
      >
        <input
          type="search"
          name="query"
          aria-label="Search skills"
          placeholder="Search the skills catalog"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button type="submit">Search</button>
      </form>
      {notice ? (
        <p className={notice.ok ? 'skills-screen__notice' : 'skills-screen__error'} role="status">
          {notice.message}
        </p>
      ) : null}
      {failedSearch !== null && (
        <FailureNotice
          className="skills-screen__error"
          message={failedSearch}
          service="Skills Directory"
          busy={busy}
          onRetry={() => void search()}
        />
      )}
      <ul className="skills-results" aria-label="Catalog results">
        {results.map((entry) => (
          <li key={entry.id} className="skills-results__row" data-package={entry.packageRef}>
            <div>
              <strong>{entry.name}</strong>
              <div>{entry.description}</div>
              <div className="skills-results__source">{entry.packageRef}</div>
            </div>
            <div>
              <button type="button" onClick={() => void open(entry)}>
                Details
              </button>
              <button type="button" onClick={() => void run(installEntry(entry, null))}>
                Install
              </button>
            </div>
          </li>
        ))}
      </ul>
      {detail ? (
        <DetailPanel detail={detail.detail} onInstall={() => void run(detail.install())} />
      ) : null}
      <SkillSources
        onOutcome={(outcome) => {
          setNotice(outcome);
          void reload();
        }}
        onDetail={(shown, install) => setDetail({ detail: shown, install })}
      />
      <h3>Installed</h3>
      {installed.length === 0 ? <p>No skills installed yet.</p> : null}
      <ul className="skills-installed" aria-label="Installed skills">
        {installed.map((skill) => (
          <InstalledRow
            key={`${skill.source}:${skill.dirPath}`}
            skill={skill}
            status={statuses[skill.dirPath]}
            onAction={(action) => void run(action)}
            onCheck={() => void check(skill)}
            onOpen={() => void openInstalled(skill)}
          />
        ))}
      </ul>
      {opened ? (
        <InstalledSkillPanel
          skill={opened.skill}
          detail={opened.detail}
          onOpenFolder={() => void openSkillFolder(opened.skill).then(setNotice)}
          onClose={() => setOpened(null)}
        />
      ) : null}
    </div>
  );
}
