import { useState } from 'react';
import { ChatView } from '../chat/ChatView';
import { maskSecret } from '../data/secrets';
import { ProviderForm, useProvidersStore } from '../onboarding/providers-stub';

function ProvidersSettings() {
  const providers = useProvidersStore((state) => state.providers);
  const [adding, setAdding] = useState(false);
  return (
    <section className="settings-section" aria-label="Providers">
      <h2>Providers</h2>
      {providers.length === 0 && <p className="muted">No providers yet.</p>}
      <ul className="provider-list">
        {providers.map((provider) => (
          <li key={provider.id} data-provider-id={provider.id}>
            <span className="provider-name">{provider.name}</span>
            <span className="muted">{provider.apiKey ? maskSecret(provider.apiKey) : provider.baseUrl}</span>
          </li>
        ))}
      </ul>
      {adding ? (
        <ProviderForm onSaved={() => setAdding(false)} />
      ) : (
        <button type="button" onClick={() => setAdding(true)}>
          Add provider
        </button>
      )}
    </section>
  );
}

/** The main screen: header, conversation area and the settings entry. */
export function MainShell() {
  const [settingsOpen, setSettingsOpen] = useState(false);
  return (
    <div className="main-shell" data-screen="main">
      <header className="main-header">
        <h1>Vesk Tarn</h1>
        <button type="button" aria-pressed={settingsOpen} onClick={() => setSettingsOpen((open) => !open)}>
          Settings
        </button>
      </header>
      {settingsOpen ? (
        <div className="settings-view">
          <ProvidersSettings />
        </div>
      ) : (
        <main className="conversation-area">
          <ChatView />
        </main>
      )}
    </div>
  );
}
