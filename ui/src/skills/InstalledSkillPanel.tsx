// One installed skill opened: its SKILL.md, the files of its folder, and the folder opened in the
// desktop's file manager.
import type { InstalledSkill } from './installed-skills';
import { useShownInView } from './use-shown-in-view';
import type { InstalledSkillDetail } from './skill-commands';

const SKILL_FILE = 'SKILL.md';

export function InstalledSkillPanel(props: {
  skill: InstalledSkill;
  detail: InstalledSkillDetail;
  onOpenFolder(): void;
  onClose(): void;
}) {
  const { skill, detail } = props;
  const skillFile = detail.files.find((file) => file.path === SKILL_FILE);
  const panel = useShownInView<HTMLElement>(detail);
  return (
    <section ref={panel} className="skills-detail skills-installed-detail" aria-label={`Installed skill ${skill.name}`}>
      <h3>{skill.name}</h3>
      <p>{skill.description}</p>
      <p className="skills-detail__source">{detail.dirPath}</p>
      <pre className="skills-detail__content">{skillFile?.content ?? skill.raw.skillContent}</pre>
      <ul className="skills-detail__files" aria-label="Files">
        {detail.files.map((file) => (
          <li key={file.path}>
            {file.path} <span>({file.kind})</span>
          </li>
        ))}
      </ul>
      <div className="skills-installed__actions">
        <button type="button" onClick={props.onOpenFolder}>
          Open folder
        </button>
        <button type="button" onClick={props.onClose}>
          Close
        </button>
      </div>
    </section>
  );
}
