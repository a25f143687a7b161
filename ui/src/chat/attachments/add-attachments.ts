// Hands the files the user picked, dropped or pasted to the backend, one after another, after the
// composer's checks; each prepared attachment joins the message at once.
import {
  type AttachmentSource,
  deleteStoredCopies,
  type NewMessageAttachment,
} from '../../data/message-attachments';
import { errorMessage, invoke } from '../../lib/backend';
import {
  CANNOT_ATTACH,
  type CandidateFile,
  exceedsTotal,
  isAcceptedFile,
  isImageFile,
  limitNotice,
  MAX_ATTACHMENTS,
  progressText,
  TOO_LARGE_TOGETHER,
  TOO_MANY_FILES,
  unsupportedNotice,
} from './attachment-checks';

/** A file from the page: a path on disk when it has one, else its contents. */
export interface ComposerFile extends CandidateFile {
  size: number;
  path?: string;
  readBase64(): Promise<string>;
}

export interface AddAttachmentsDeps {
  source: AttachmentSource;
  /** The attachments the message already holds. */
  current(): readonly NewMessageAttachment[];
  append(attachment: NewMessageAttachment): void;
  notify(text: string): void;
  progress(text: string | null): void;
}

function prepare(file: ComposerFile, source: AttachmentSource): Promise<NewMessageAttachment> {
  const base = { mimeType: file.type === '' ? null : file.type, source };
  const image = isImageFile(file);
  if (file.path !== undefined) {
    const input = { ...base, path: file.path };
    return image
      ? invoke('attachment_prepare_image_file_from_path', { input })
      : invoke('attachment_prepare_text_file_from_path', { input });
  }
  return file.readBase64().then((data) => {
    const input = { ...base, filename: file.name, data };
    return image
      ? invoke('attachment_prepare_image_file_from_base64', { input })
      : invoke('attachment_prepare_text_file_from_base64', { input });
  });
}

const sizesOf = (attachments: readonly NewMessageAttachment[]) =>
  attachments.map((attachment) => attachment.sizeBytes);

/** Prepares each file in turn; the first failure's text is the notice. */
async function prepareEach(
  files: readonly ComposerFile[],
  deps: AddAttachmentsDeps,
  admit: (attachment: NewMessageAttachment) => Promise<boolean>,
): Promise<void> {
  let failure: string | null = null;
  try {
    for (const [index, file] of files.entries()) {
      deps.progress(progressText(index + 1, files.length));
      let attachment: NewMessageAttachment;
      try {
        attachment = await prepare(file, deps.source);
      } catch (error) {
        failure ??= errorMessage(error) || CANNOT_ATTACH;
        continue;
      }
      if (!(await admit(attachment))) return;
      deps.append(attachment);
    }
  } finally {
    deps.progress(null);
  }
  if (failure !== null) deps.notify(failure);
}

/** Files with their contents or paths, from the picker, a drop or a paste. */
export async function addFiles(files: readonly ComposerFile[], deps: AddAttachmentsDeps) {
  const accepted = files.filter(isAcceptedFile);
  const refused = unsupportedNotice(files.filter((file) => !isAcceptedFile(file)));
  if (refused !== null) deps.notify(refused);
  if (accepted.length === 0) return;
  const overLimit = limitNotice(
    sizesOf(deps.current()),
    accepted.map((file) => file.size),
  );
  if (overLimit !== null) {
    deps.notify(overLimit);
    return;
  }
  await prepareEach(accepted, deps, () => Promise.resolve(true));
}

/** Paths dropped or pasted as text: their sizes are known only once each is prepared. */
export async function addPaths(paths: readonly string[], deps: AddAttachmentsDeps) {
  const files: ComposerFile[] = paths.map((path) => ({
    name: path.slice(path.lastIndexOf('/') + 1),
    type: '',
    size: 0,
    path,
    readBase64: () => Promise.reject(new Error(CANNOT_ATTACH)),
  }));
  const accepted = files.filter(isAcceptedFile);
  const refused = unsupportedNotice(files.filter((file) => !isAcceptedFile(file)));
  if (refused !== null) deps.notify(refused);
  if (accepted.length === 0) return;
  if (deps.current().length + accepted.length > MAX_ATTACHMENTS) {
    deps.notify(TOO_MANY_FILES);
    return;
  }
  await prepareEach(accepted, deps, async (attachment) => {
    if (!exceedsTotal([...sizesOf(deps.current()), attachment.sizeBytes])) return true;
    await deleteStoredCopies([attachment.storagePath]);
    deps.notify(TOO_LARGE_TOGETHER);
    return false;
  });
}
