// The Task Force: every preset, and a form for a custom one.
import { useState } from 'react';
import type { MissionStore } from './mission-store';
import { createCustomPreset } from './presets';
import { TextField } from './TextField';
import type { TaskForcePreset, ToolPolicy } from './types';

const POLICY_LABELS: Record<keyof ToolPolicy, string> = {
  editFiles: 'Edit files',
  shell: 'Run commands',
  web: 'Open web pages',
  webSearch: 'Search the web',
};

const NO_TOOLS: ToolPolicy = { shell: false, editFiles: false, web: false, webSearch: false };

function NewPresetForm(props: { store: MissionStore }) {
  const [name, setName] = useState('');
  const [role, setRole] = useState('');
  const [promptStarter, setPromptStarter] = useState('');
  const [policy, setPolicy] = useState<ToolPolicy>(NO_TOOLS);
  const ready = name.trim() !== '' && role.trim() !== '' && promptStarter.trim() !== '';
  return (
    <form
      className="task-force__new"
      onSubmit={(event) => {
        event.preventDefault();
        if (!ready) return;
        props.store.addPreset(
          createCustomPreset({ name: name.trim(), role: role.trim(), promptStarter: promptStarter.trim(), toolPolicy: policy }),
        );
        setName('');
        setRole('');
        setPromptStarter('');
        setPolicy(NO_TOOLS);
      }}
    >
      <h4>New helper</h4>
      <TextField name="preset-name" label="Name" value={name} onChange={setName} />
      <TextField name="preset-role" label="Role" value={role} onChange={setRole} />
      <TextField name="preset-prompt" label="Prompt starter" value={promptStarter} onChange={setPromptStarter} multiline />
      {(Object.entries(POLICY_LABELS) as [keyof ToolPolicy, string][]).map(([key, label]) => (
        <label key={key}>
          <input
            type="checkbox"
            checked={policy[key]}
            onChange={(e) => setPolicy({ ...policy, [key]: e.target.checked })}
          />
          {label}
        </label>
      ))}
      <button type="submit" disabled={!ready}>
        Add helper
      </button>
    </form>
  );
}

function PresetRow({ preset }: { preset: TaskForcePreset }) {
  return (
    <li className="task-force__preset" data-preset-id={preset.id}>
      <strong>{preset.name}</strong> <span>{preset.role}</span>
      <p>{preset.whenToUse}</p>
      <p>{preset.tools.join(', ')}</p>
    </li>
  );
}

export function TaskForcePanel(props: { store: MissionStore; presets: TaskForcePreset[] }) {
  return (
    <section className="task-force" aria-label="Task Force">
      <h3>Task Force</h3>
      <ul>
        {props.presets.map((preset) => (
          <PresetRow key={preset.id} preset={preset} />
        ))}
      </ul>
      <NewPresetForm store={props.store} />
    </section>
  );
}
