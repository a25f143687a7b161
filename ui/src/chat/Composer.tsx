// Where the user writes. Idle, a prompt starts a turn; while a turn runs it is queued, given to
// the running turn as steering, or sent at once by interrupting the turn.
import {
  type ClipboardEvent,
  type DragEvent,
  type FormEvent,
  type KeyboardEvent,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
import {
  chatRuntime,
  sendContributions,
  useComposerDraft,
  useComposerDrafts,
  usePromptQueue,
  type VirtualModelRouter,
} from '../agent';
import type { Conversation } from '../data/conversations';
import { useSettingsStore } from '../data/settings-store';
import { errorMessage } from '../lib/backend';
import { draftAfterRefusal } from '../lib/refused-draft';
import { ModelPicker } from '../models/lists/ModelPicker';
import { VIRTUAL_PROVIDER_ID, type ModelChoice } from '../models/lists/model-selection';
import { ACCEPTED_EXTENSIONS } from './attachments/attachment-checks';
import { AttachmentList } from './attachments/AttachmentList';
import { composerFile, transferContents } from './attachments/page-files';
import { NO_ATTACHMENTS, useComposerAttachments } from './attachments/composer-attachments';
import { pickFiles } from './attachments/pick-files';
import { useAttachmentFlow } from './attachments/use-attachment-flow';
import { composerActions, isSendKey, submitLabel } from './composer-actions';
import { ContextScoutControls } from './context-scout/ContextScoutControls';
import { useComposerModel } from './use-composer-model';
import { SlashBrowser, useSlashBrowser } from '../shortcuts';
import { ExtensionItems, ToolboxMenu } from '../extension-items';

type SubmitMode = 'send' | 'steer' | 'interrupt';

/** The model's id, or a virtual model's label while it is offered. */
function choiceLabel(choice: ModelChoice, virtualModels: readonly VirtualModelRouter[]): string {
  if (choice.providerId !== VIRTUAL_PROVIDER_ID) return choice.model;
  return virtualModels.find((entry) => entry.id === choice.model)?.label ?? choice.model;
}

export function Composer({
  conversation,
  busy,
}: {
  conversation: Conversation | undefined;
  /** A turn runs in the conversation. */
  busy: boolean;
}) {
  const [pickingModel, setPickingModel] = useState(false);
  const { choice, choose } = useComposerModel(conversation);
  const virtualModels = useSyncExternalStore(sendContributions.subscribe, sendContributions.routers);
  const pendingSteers = usePromptQueue((queue) =>
    conversation ? (queue.snapshots[conversation.id]?.pending_steers.length ?? 0) : 0,
  );
  const draftKey = conversation?.id ?? '';
  const [text, setText] = useComposerDraft(draftKey);
  const flow = useAttachmentFlow(draftKey);
  const slash = useSlashBrowser(text, setText, conversation?.workspacePath ?? null);
  const picker = useRef<HTMLInputElement>(null);
  const actions = composerActions({
    text,
    busy,
    pendingSteers,
    attachmentCount: flow.attachments.length,
  });
  const runtime = chatRuntime();

  const submit = (mode: SubmitMode) => {
    if (!actions[mode]) return;
    if (mode !== 'send' && !conversation) return;
    const content = text.trim();
    if (mode === 'interrupt' && content === '') {
      if (conversation) runtime.queue.getState().interruptWithSteering(conversation.id);
      return;
    }
    // Steering joins the running turn, which takes text only.
    const attachments = mode === 'steer' ? NO_ATTACHMENTS : flow.attachments;
    setText('');
    if (attachments.length > 0) useComposerAttachments.getState().clear(draftKey);
    const keepIfRefused = (accepted: boolean) => {
      if (accepted) return;
      useComposerDrafts.getState().update(draftKey, (current) => draftAfterRefusal(current, text));
      for (const attachment of attachments)
        useComposerAttachments.getState().append(draftKey, attachment);
    };
    if (mode === 'send') {
      void runtime.send(content, { attachments }).then(keepIfRefused, () => keepIfRefused(false));
      return;
    }
    if (!conversation) return;
    runtime.queue
      .getState()
      .submit(conversation.id, content, mode, null, attachments)
      .then(
        () => undefined,
        (error: unknown) => {
          runtime.assistant.getState().setError(conversation.id, errorMessage(error));
          keepIfRefused(false);
        },
      );
  };

  const sendShortcut = useSettingsStore((settings) => settings.sendShortcut);
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit('send');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (slash.onKeyDown(event)) return;
    const { shiftKey, ctrlKey, altKey, metaKey } = event;
    const keys = { key: event.key, shiftKey, ctrlKey, altKey, metaKey };
    if (isSendKey({ ...keys, isComposing: event.nativeEvent.isComposing }, sendShortcut)) {
      event.preventDefault();
      submit('send');
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    const { files, paths } = transferContents(event.dataTransfer, false);
    if (files.length > 0) void flow.addFiles(files, 'drop');
    else if (paths.length > 0) void flow.addPaths(paths, 'drop');
  };
  const onPaste = (event: ClipboardEvent) => {
    const { files, paths } = transferContents(event.clipboardData, true);
    if (files.length === 0 && paths.length === 0) return;
    event.preventDefault();
    if (files.length > 0) void flow.addFiles(files, 'paste');
    else void flow.addPaths(paths, 'paste');
  };

  return (
    <form
      className="composer"
      onSubmit={onSubmit}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}
      data-busy={busy ? 'true' : 'false'}
    >
      <AttachmentList attachments={flow.attachments} onRemove={flow.remove} />
      {(flow.progress ?? flow.notice) !== null && (
        <p className="composer__notice" role="status">
          {flow.progress ?? flow.notice}
        </p>
      )}
      <SlashBrowser state={slash} />
      <textarea
        name="prompt"
        aria-label="Message"
        placeholder={busy ? 'Queue a follow-up, or steer the running reply…' : 'Ask anything…'}
        rows={3}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      <input
        ref={picker}
        type="file"
        multiple
        hidden
        aria-label="Supported files"
        accept={ACCEPTED_EXTENSIONS.map((ext) => `.${ext}`).join(',')}
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []).map((file) => composerFile(file));
          event.target.value = '';
          void flow.addFiles(files, 'upload');
        }}
      />
      <div className="composer__bar">
        <button
          type="button"
          className="composer__model"
          aria-expanded={pickingModel}
          onClick={() => setPickingModel((open) => !open)}
        >
          {choice ? choiceLabel(choice, virtualModels) : 'Choose a model'}
        </button>
        <button
          type="button"
          className="composer__attach"
          onClick={() =>
            void pickFiles({
              addPaths: (paths) => flow.addPaths(paths, 'upload'),
              openPageInput: () => picker.current?.click(),
            })
          }
        >
          Attach
        </button>
        <ContextScoutControls hasWorkspace={(conversation?.workspacePath?.trim() ?? '') !== ''} />
        <ExtensionItems surface="composerInline" />
        <ToolboxMenu />
        <span className="composer__actions">
          {busy && (
            <>
              <button
                type="button"
                title="Give this to the running reply at its next step."
                disabled={!actions.steer}
                onClick={() => submit('steer')}
              >
                Steer
              </button>
              <button
                type="button"
                title={
                  text.trim() === '' && pendingSteers > 0
                    ? 'Stop the running reply and send the pending steering next.'
                    : 'Stop the running reply and send this instead.'
                }
                disabled={!actions.interrupt}
                onClick={() => submit('interrupt')}
              >
                Interrupt
              </button>
              <button
                type="button"
                title="Stop the running reply."
                onClick={() =>
                  conversation && runtime.assistant.getState().cancelStream(conversation.id)
                }
              >
                Stop
              </button>
            </>
          )}
          <button type="submit" className="primary" disabled={!actions.send}>
            {submitLabel(text, busy)}
          </button>
        </span>
      </div>
      {pickingModel && (
        <div className="composer__picker">
          <ModelPicker
            value={choice}
            virtualModels={virtualModels}
            onChange={(next) => {
              choose(next);
              setPickingModel(false);
            }}
          />
        </div>
      )}
    </form>
  );
}
