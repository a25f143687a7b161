// The prepared attachments of the unsent message, each with a remove button.
import type { NewMessageAttachment } from '../../data/message-attachments';
import { AttachmentChip } from './AttachmentChip';

export function AttachmentList({
  attachments,
  onRemove,
}: {
  attachments: readonly NewMessageAttachment[];
  onRemove(id: string, all: boolean): void;
}) {
  if (attachments.length === 0) return null;
  const removeTitle =
    attachments.length > 1 ? 'Remove. Hold Ctrl and click to remove all' : 'Remove';
  return (
    <ul className="composer__attachments" aria-label="Attachments">
      {attachments.map((attachment) => (
        <AttachmentChip key={attachment.id} attachment={attachment}>
          <button
            type="button"
            aria-label={`Remove ${attachment.filename}`}
            title={removeTitle}
            onClick={(event) => onRemove(attachment.id, event.ctrlKey || event.metaKey)}
          >
            ×
          </button>
        </AttachmentChip>
      ))}
    </ul>
  );
}
