// The card that asks the user about one tool call in a chat.
import { useEffect, useId, useRef, useState } from 'react';
import type { ApprovalDecision } from '../permissions/approvals';
import { TOOL } from '../tool-table';
import type { PermissionDescriptor, ToolCall } from '../types';
import { summarizeToolInput } from './approval-summary';
import { ChangePreview } from './ChangePreview';
import { ToolIcon } from './ToolIcon';
import './approval.css';

const COPIED_MS = 1800;

export interface ApprovalPromptProps {
  /** A request of a window chat or of an agent's turn. */
  approval: { toolCall: ToolCall; descriptor: Omit<PermissionDescriptor, 'chatAnswerAllowed'> };
  onDecide: (decision: ApprovalDecision) => void;
  /**
   * While the chat's reply runs, Escape is the window's: it stops the reply, which denies the
   * request. Otherwise Escape denies it here.
   */
  replyRunning?: boolean;
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON'].includes(target.tagName);
}

export function ApprovalPrompt({
  approval,
  onDecide,
  replyRunning = false,
}: ApprovalPromptProps) {
  const { descriptor, toolCall } = approval;
  const [confirmingBypass, setConfirmingBypass] = useState(false);
  const [copied, setCopied] = useState(false);
  const titleId = useId();
  const descriptionId = useId();
  const confirmTitleId = useId();
  const decide = useRef(onDecide);
  decide.current = onDecide;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (confirmingBypass) {
          event.preventDefault();
          setConfirmingBypass(false);
        } else if (!replyRunning) {
          event.preventDefault();
          decide.current('deny');
        }
      } else if (event.key === 'Enter' && !event.ctrlKey && !event.metaKey && !confirmingBypass) {
        if (isTypingTarget(event.target)) return;
        event.preventDefault();
        decide.current('allow');
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [confirmingBypass, replyRunning]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const command =
    toolCall.name === TOOL.shell && typeof toolCall.input.command === 'string' ? toolCall.input.command : null;
  const copyCommand = () => {
    if (command === null) return;
    navigator.clipboard?.writeText(command).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const prefix = descriptor.prefixRule?.prefix;

  return (
    <section className="tool-approval" aria-labelledby={titleId} aria-describedby={descriptionId}>
      <header className="tool-approval__header">
        <span className="tool-approval__icon" aria-hidden="true">
          <ToolIcon toolName={toolCall.name} />
        </span>
        <h3 id={titleId}>{descriptor.title}</h3>
        {descriptor.risk === 'high' && <span className="tool-approval__badge">Review first</span>}
      </header>
      {/* The buttons stay below the body, which scrolls when the card has too little room. */}
      <div className="tool-approval__body">
        <p id={descriptionId}>{descriptor.description}</p>
        {command !== null ? (
          <div className="tool-approval__command">
            <pre tabIndex={0} aria-label="Command">
              {command}
            </pre>
            <button type="button" onClick={copyCommand}>
              {copied ? 'Copied' : 'Copy'}
            </button>
          </div>
        ) : (
          <p className="tool-approval__detail">
            {descriptor.detail ?? summarizeToolInput(toolCall)}
          </p>
        )}
        <ChangePreview call={toolCall} />
      </div>
      <p className="tool-approval__note">Saved choices only apply to this chat.</p>
      <div className="tool-approval__actions" role="group" aria-label="Answer">
        <button type="button" title="Deny this tool request." onClick={() => onDecide('deny')}>
          {descriptor.denyLabel}
        </button>
        <button
          type="button"
          title="Allow all future tool requests in this chat."
          onClick={() => setConfirmingBypass(true)}
        >
          Bypass All
        </button>
        {prefix !== undefined && (
          <button
            type="button"
            title={`Always allow commands that start with "${prefix}" in this chat. Commands that chain or redirect still ask first.`}
            onClick={() => onDecide('always_allow_prefix')}
          >
            {`Allow ${prefix} …`}
          </button>
        )}
        <button
          type="button"
          title={
            descriptor.rememberLabel === 'Allow Same Command'
              ? 'Let this exact command run again in this chat without asking.'
              : 'Let similar requests run in this chat. Different or riskier actions will still ask.'
          }
          onClick={() => onDecide('always_allow')}
        >
          {descriptor.rememberLabel}
        </button>
        <button type="button" title="Allow only this request." onClick={() => onDecide('allow')}>
          {descriptor.allowLabel}
        </button>
      </div>
      {confirmingBypass && (
        <div
          className="tool-approval__confirm"
          role="alertdialog"
          aria-modal="true"
          aria-labelledby={confirmTitleId}
        >
          <h4 id={confirmTitleId}>Bypass all permissions for this chat?</h4>
          <p>
            Vesk Tarn will allow all future tool requests in this chat without asking. Hard safety blocks
            still apply.
          </p>
          <button type="button" onClick={() => setConfirmingBypass(false)}>
            Cancel
          </button>
          <button type="button" onClick={() => onDecide('bypass_all')}>
            Bypass All
          </button>
        </div>
      )}
    </section>
  );
}
