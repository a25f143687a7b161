// "Auto Organize Unfiled": a preview of where the unfiled chats would go, applied only on request.
import { useMemo, useRef, useState } from 'react';
import { createChatFolder, type ListedChatFolder } from '../../data/chat-folders';
import { type Conversation, updateConversation } from '../../data/conversations';
import { listMessages } from '../../data/messages';
import { errorMessage } from '../../lib/backend';
import { useComposerSelection } from '../../models/lists/composer-selection';
import { useProvidersStore } from '../../models/providers/providers-store';
import { appProtectedModelTasks } from '../../data-protection';
import { applyAutoOrganize } from './apply';
import { autoOrganizeAsker, sendsChatsAway } from './model-request';
import { previewAutoOrganize, type AutoOrganizeProgress, type PreviewResult } from './preview';
import { eligibleChats } from './snapshots';

type Phase = 'idle' | 'previewing' | 'applying' | 'applied';

export function AutoOrganizeDialog({
  conversations,
  folders,
  onDone,
  onClose,
}: {
  conversations: readonly Conversation[];
  folders: readonly ListedChatFolder[];
  onDone(): void;
  onClose(): void;
}) {
  const providers = useProvidersStore((state) => state.providers).filter((provider) => !provider.hidden);
  const resolved = useComposerSelection((state) => state.resolved);
  const [providerId, setProviderId] = useState(resolved?.providerId ?? providers[0]?.id ?? '');
  const [model, setModel] = useState(resolved?.model ?? '');
  const [allowNewFolders, setAllowNewFolders] = useState(true);
  const [phase, setPhase] = useState<Phase>('idle');
  const [progress, setProgress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const cancel = useRef<AbortController | null>(null);
  const provider = providers.find((candidate) => candidate.id === providerId) ?? null;
  const unfiled = useMemo(() => eligibleChats(conversations).length, [conversations]);
  const organizeFolders = folders.map((folder) => ({
    id: folder.id,
    name: folder.name,
    conversationCount: folder.conversationCount,
  }));
  const busy = phase === 'previewing' || phase === 'applying';
  const report = (next: AutoOrganizeProgress) => setProgress(next.message);
  const discard = () => {
    setPreview(null);
    setPhase('idle');
  };

  const runPreview = async () => {
    if (!provider || model.trim() === '') return;
    const controller = new AbortController();
    cancel.current = controller;
    setPhase('previewing');
    setError(null);
    setPreview(null);
    try {
      const result = await previewAutoOrganize(
        {
          providerType: provider.type,
          conversations,
          folders: organizeFolders,
          allowNewFolders,
          signal: controller.signal,
          onProgress: report,
        },
        {
          loadMessages: listMessages,
          askModel: autoOrganizeAsker(provider, model.trim(), appProtectedModelTasks, report),
          now: () => Date.now(),
        },
      );
      setPreview(result);
      setPhase('idle');
    } catch (failure) {
      setError(errorMessage(failure));
      setPhase('idle');
    }
  };

  const runApply = async () => {
    if (!preview) return;
    setPhase('applying');
    setError(null);
    try {
      const result = await applyAutoOrganize(
        { plan: preview.plan, folders: organizeFolders, totalUnfiled: preview.stats.totalUnfiled, onProgress: report },
        {
          createFolder: (name) => createChatFolder({ name, learningEnabled: false }),
          moveChat: (conversationId, folderId) => updateConversation(conversationId, { folderId }),
          reload: async () => onDone(),
        },
      );
      setProgress(`${result.stats.organized} chats moved.`);
      setPhase('applied');
    } catch (failure) {
      setError(errorMessage(failure));
      setPhase('idle');
    }
  };

  const stats = preview?.stats;
  const canApply = stats !== undefined && stats.totalUnfiled > 0 && stats.organized === stats.totalUnfiled && preview!.skipped.length === 0;
  return (
    <div className="delete-chat__backdrop">
      <div className="delete-chat auto-organize" role="dialog" aria-label="Auto Organize Unfiled">
        <h2>Auto Organize Unfiled</h2>
        <p>Preview where {unfiled} unfiled chats would go before anything changes.</p>
        <dl className="auto-organize__counts">
          <dt>Unfiled chats</dt>
          <dd>{unfiled}</dd>
          <dt>Existing folders</dt>
          <dd>{folders.length}</dd>
        </dl>
        {providers.length === 0 ? (
          <p>Connect a provider in Settings before organizing chats.</p>
        ) : (
          <>
            <label>
              Provider
              <select
                name="organize-provider"
                value={providerId}
                disabled={busy}
                onChange={(event) => {
                  setProviderId(event.target.value);
                  discard();
                }}
              >
                {providers.map((candidate) => (
                  <option key={candidate.id} value={candidate.id}>
                    {candidate.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Model
              <input
                name="organize-model"
                value={model}
                disabled={busy}
                onChange={(event) => {
                  setModel(event.target.value);
                  discard();
                }}
              />
            </label>
            <label>
              <input
                type="checkbox"
                name="allow-new-folders"
                checked={allowNewFolders}
                disabled={busy}
                onChange={(event) => {
                  setAllowNewFolders(event.target.checked);
                  discard();
                }}
              />
              Allow new folders
              <small>Create focused folders when existing folders do not fit.</small>
            </label>
            {provider && (
              <p>
                Running with {provider.name} on {model}.
              </p>
            )}
            {provider && sendsChatsAway(provider) && (
              <p className="auto-organize__warning">
                {provider.name} will receive chat titles and recent excerpts. Usage costs may apply. For more privacy and lower cost, choose a local model.
              </p>
            )}
          </>
        )}
        {progress && <p role="status">{progress}</p>}
        {error && <p role="alert">{error}</p>}
        {stats && (
          <div className="auto-organize__preview">
            <h3>Preview ready</h3>
            <p>
              {stats.organized} chats would move across {stats.touchedFolders} folders.
            </p>
            <dl className="auto-organize__counts">
              <dt>New folders</dt>
              <dd>{stats.foldersCreated}</dd>
              <dt>Would move</dt>
              <dd>{stats.organized}</dd>
              <dt>Folders</dt>
              <dd>{stats.touchedFolders}</dd>
              <dt>Avg per folder</dt>
              <dd>{stats.averageDistributionSize.toFixed(1)}</dd>
            </dl>
            <ul className="auto-organize__distribution">
              {stats.distribution.map((entry) => (
                <li key={entry.id} data-new={entry.isNew || undefined}>
                  {entry.name}: {entry.count}
                </li>
              ))}
            </ul>
          </div>
        )}
        <div className="delete-chat__buttons">
          {phase === 'previewing' ? (
            <button type="button" onClick={() => cancel.current?.abort()}>
              Cancel preview
            </button>
          ) : (
            <button type="button" disabled={busy} onClick={onClose}>
              Close
            </button>
          )}
          <button type="button" disabled={busy || !provider || model.trim() === '' || phase === 'applied'} onClick={() => void runPreview()}>
            Preview
          </button>
          {canApply && phase !== 'applied' && (
            <button type="button" disabled={busy} onClick={() => void runApply()}>
              Apply
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
