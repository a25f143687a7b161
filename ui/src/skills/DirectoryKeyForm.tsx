// The skills directory's API key: stored in the keychain by the backend, never shown again; a
// blank key removes it.
import { useEffect, useState } from 'react';
import { errorMessage, invoke } from '../lib/backend';
import './skill-commands';

const PROVIDER = 'skills_sh_api';

export function DirectoryKeyForm() {
  const [key, setKey] = useState('');
  const [status, setStatus] = useState<string>('');

  useEffect(() => {
    invoke('skills_catalog_get_provider_auth', { provider: PROVIDER })
      .then((auth) => setStatus(auth.hasApiKey ? 'API key saved.' : 'No API key; the public search is used.'))
      .catch((error: unknown) => setStatus(errorMessage(error)));
  }, []);

  const save = async () => {
    try {
      const auth = await invoke('skills_catalog_save_provider_api_key', {
        input: { provider: PROVIDER, apiKey: key },
      });
      setKey('');
      setStatus(auth.hasApiKey ? 'API key saved.' : 'No API key; the public search is used.');
    } catch (error) {
      setStatus(errorMessage(error));
    }
  };

  return (
    <form
      className="skills-key"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <input
        type="password"
        name="directoryKey"
        aria-label="Skills directory API key"
        placeholder="Skills directory API key (optional)"
        autoComplete="off"
        value={key}
        onChange={(event) => setKey(event.target.value)}
      />
      <button type="submit">Save key</button>
      <span className="skills-key__status">{status}</span>
    </form>
  );
}
