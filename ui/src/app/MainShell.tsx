import { useState } from 'react';
import { ChatView } from '../chat/ChatView';
import { ProviderForm, ProviderList } from '../models/providers';
import type { ProviderConfig } from '../models/providers/provider-types';

/** The provider list with one form at a time: a new provider, or a stored one to edit. */
function ProvidersSettings() {
  const [editing, setEditing] = useState<ProviderConfig | 'new' | null>(null);
  const close = () => setEditing(null);
  return (
    <section className="settings-section" aria-label="Providers">
      <h2>Providers</h2>
      <ProviderList onEdit={setEditing} />
      {editing ? (
        <ProviderForm
          key={editing === 'new' ? 'new' : editing.id}
          initial={editing === 'new' ? undefined : editing}
          onSaved={close}
          onCancel={close}
        />
      ) : (
        <button type="button" onClick={() => setEditing('new')}>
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
        <button
          type="button"
          aria-pressed={settingsOpen}
          onClick={() => setSettingsOpen((open) => !open)}
        >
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
