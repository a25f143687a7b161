// Where a phone's uploads are kept: the backend's attachment store, and the message rows that
// take them.
import { deleteStoredCopies, storedAttachmentIds } from '../data/message-attachments';
import { invoke } from '../lib/backend';
import type { UploadCopies } from './phone-uploads';

export const storedUploadCopies: UploadCopies = {
  store({ kind, filename, mimeType, data }) {
    const input = { filename, mimeType, data, source: 'upload' };
    return kind === 'image'
      ? invoke('attachment_prepare_image_file_from_base64', { input })
      : invoke('attachment_prepare_text_file_from_base64', { input });
  },
  remove: deleteStoredCopies,
  taken: storedAttachmentIds,
};
