// One attached file as the composer and the sent message show it: an image with its stored
// preview, a text file by name, both with their size.
import type { ReactNode } from 'react';
import { formatAttachmentSize } from '../../agent';
import type { NewMessageAttachment } from '../../data/message-attachments';
import { useStoredImagePreview } from './image-preview';

export type ShownAttachment = Pick<
  NewMessageAttachment,
  'id' | 'kind' | 'filename' | 'sizeBytes' | 'storagePath'
>;

function ImagePreview({ attachment }: { attachment: ShownAttachment }) {
  const preview = useStoredImagePreview(attachment.storagePath);
  if (preview === null) return <span className="attachment-chip__preview" aria-hidden="true" />;
  return <img className="attachment-chip__preview" src={preview} alt={attachment.filename} />;
}

export function AttachmentChip({
  attachment,
  children,
}: {
  attachment: ShownAttachment;
  /** Controls shown after the size. */
  children?: ReactNode;
}) {
  return (
    <li className="attachment-chip" data-kind={attachment.kind} data-attachment-id={attachment.id}>
      {attachment.kind === 'image' && <ImagePreview attachment={attachment} />}
      <span className="attachment-chip__name">{attachment.filename}</span>
      <span className="attachment-chip__size">{formatAttachmentSize(attachment.sizeBytes)}</span>
      {children}
    </li>
  );
}
