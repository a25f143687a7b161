import { useState } from 'react';
import { ChatView } from '../chat/ChatView';
import { ProviderForm, ProviderList } from '../models/providers';

function ProvidersSettings() {
  const [adding, setAdding] = useState(false);
  return (
    <section className="settings-section" aria-label="Providers">
      <h2>Providers</h2>
      <ProviderList />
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
