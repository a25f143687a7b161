// The user's GitHub skill sources: add a repository, list what each one offers, refresh or
// remove it, and open one of its skills before installing it.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { ActionOutcome } from './skill-actions';
import type { SkillCatalogSource, SkillDetail, SourceSkill } from './skill-commands';
import {
  EMPTY_SOURCE_DRAFT,
  refreshOutcome,
  skillSources,
  sourceInput,
  sourceRepoText,
  sourceSkillInstallInput,
  sourceStatusLine,
  type SourceDraft,
} from './skill-sources';

export interface SkillSourcesProps {
  onOutcome(outcome: ActionOutcome): void;
  /** Shows a skill's detail; its Install runs `install`. */
  onDetail(detail: SkillDetail, install: () => Promise<ActionOutcome>): void;
}

async function installSourceSkill(source: SkillCatalogSource, skill: SourceSkill): Promise<ActionOutcome> {
  try {
    const result = await skillSources.install(sourceSkillInstallInput(source, skill));
    return { ok: result.success, message: result.output };
  } catch (error) {
    return { ok: false, message: errorMessage(error) };
  }
}

function SourceRow(props: {
  source: SkillCatalogSource;
  skills: SourceSkill[] | undefined;
  busy: boolean;
  onToggle(): void;
  onRefresh(): void;
  onRemove(): void;
  onDetail(skill: SourceSkill): void;
  onInstall(skill: SourceSkill): void;
}) {
  const { source, skills } = props;
  return (
    <li className="skill-sources__row" data-source={source.name}>
      <div className="skill-sources__head">
        <div>
          <strong>{source.label}</strong>{' '}
          <span className="skill-sources__repo">{sourceRepoText(source)}</span>
          <div className="skill-sources__status">{sourceStatusLine(source, skills?.length ?? null)}</div>
        </div>
        <div className="skill-sources__actions">
          <button type="button" aria-expanded={skills !== undefined} onClick={props.onToggle}>
            Skills
          </button>
          <button type="button" disabled={props.busy} onClick={props.onRefresh}>
            Refresh
          </button>
          <button type="button" disabled={props.busy} onClick={props.onRemove}>
            Remove
          </button>
        </div>
      </div>
      {skills !== undefined && (
        <ul className="skill-sources__skills" aria-label={`Skills of ${source.label}`}>
          {skills.length === 0 ? <li>No skills found in this repository.</li> : null}
          {skills.map((skill) => (
            <li key={skill.id} data-source-skill={skill.name}>
              <span>
                {skill.name} <span className="skill-sources__repo">{skill.skillPath}</span>
              </span>
              <span>
                <button type="button" disabled={props.busy} onClick={() => props.onDetail(skill)}>
                  Details
                </button>
                <button type="button" disabled={props.busy} onClick={() => props.onInstall(skill)}>
                  Install
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

export function SkillSources({ onOutcome, onDetail }: SkillSourcesProps) {
  const [sources, setSources] = useState<SkillCatalogSource[]>([]);
  const [skills, setSkills] = useState<Record<string, SourceSkill[]>>({});
  const [draft, setDraft] = useState<SourceDraft>(EMPTY_SOURCE_DRAFT);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => {
    try {
      setSources(await skillSources.list());
    } catch (error) {
      setProblem(errorMessage(error));
    }
  }, []);
  useEffect(() => void reload(), [reload]);

  const work = async (task: () => Promise<void>) => {
    setBusy(true);
    try {
      await task();
    } catch (error) {
      onOutcome({ ok: false, message: errorMessage(error) });
    }
    setBusy(false);
  };

  const save = () => {
    const checked = sourceInput(draft);
    if ('problem' in checked) {
      setProblem(checked.problem);
      return;
    }
    setProblem(null);
    setBusy(true);
    skillSources
      .save(checked.input)
      .then(async (result) => {
        setDraft(EMPTY_SOURCE_DRAFT);
        setSkills((current) => ({ ...current, [result.source.id]: result.skills }));
        onOutcome(refreshOutcome(result));
        await reload();
      })
      // The draft stays, so the user can correct it.
      .catch((error: unknown) => setProblem(errorMessage(error)))
      .finally(() => setBusy(false));
  };

  const toggle = (source: SkillCatalogSource) =>
    skills[source.id] !== undefined
      ? setSkills(({ [source.id]: _shown, ...rest }) => rest)
      : void work(async () => {
          const result = await skillSources.skills(source.id);
          setSkills((current) => ({ ...current, [source.id]: result.skills }));
        });

  const refresh = (source: SkillCatalogSource) =>
    work(async () => {
      const result = await skillSources.refresh(source.id);
      setSkills((current) => ({ ...current, [source.id]: result.skills }));
      onOutcome(refreshOutcome(result));
      await reload();
    });

  const remove = (source: SkillCatalogSource) =>
    work(async () => {
      await skillSources.remove(source.id);
      setSkills(({ [source.id]: _gone, ...rest }) => rest);
      onOutcome({ ok: true, message: `Removed the source ${source.label}.` });
      await reload();
    });

  const detail = (source: SkillCatalogSource, skill: SourceSkill) =>
    work(async () => {
      onDetail(await skillSources.detail(skill), () => installSourceSkill(source, skill));
    });

  const install = (source: SkillCatalogSource, skill: SourceSkill) =>
    work(async () => onOutcome(await installSourceSkill(source, skill)));

  const field = (key: keyof SourceDraft) => ({
    value: draft[key],
    onChange: (event: { target: { value: string } }) => setDraft({ ...draft, [key]: event.target.value }),
  });

  return (
    <section className="skill-sources" aria-label="GitHub sources" aria-busy={busy}>
      <h3>GitHub sources</h3>
      <form
        className="skill-sources__form"
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <input name="sourceRepo" aria-label="Repository" placeholder="owner/repo or GitHub URL" {...field('repo')} />
        <input name="sourceRef" aria-label="Git ref" placeholder="Branch, tag or commit (optional)" {...field('sourceRef')} />
        <input name="sourceLabel" aria-label="Label" placeholder="Label (optional)" {...field('label')} />
        <button type="submit" disabled={busy}>
          Add source
        </button>
      </form>
      {problem ? (
        <p className="skills-screen__error" role="alert">
          {problem}
        </p>
      ) : null}
      {sources.length === 0 ? <p>No GitHub sources yet.</p> : null}
      <ul className="skill-sources__list">
        {sources.map((source) => (
          <SourceRow
            key={source.id}
            source={source}
            skills={skills[source.id]}
            busy={busy}
            onToggle={() => toggle(source)}
            onRefresh={() => void refresh(source)}
            onRemove={() => void remove(source)}
            onDetail={(skill) => void detail(source, skill)}
            onInstall={(skill) => void install(source, skill)}
          />
        ))}
      </ul>
    </section>
  );
}
