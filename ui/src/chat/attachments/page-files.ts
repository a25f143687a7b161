// Files of the page (picker, drop, paste) in the form the attachment flow takes.
import { isImageFile, pastedImageFile, pathsFromText } from './attachment-checks';
import type { ComposerFile } from './add-attachments';

function readBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('This file cannot be attached.'));
    reader.readAsDataURL(file);
  });
}

/** A page file; a pasted image without a name gets one after its type. */
export function composerFile(file: File, pasted = false): ComposerFile {
  const unnamedImage = pasted && isImageFile({ name: '', type: file.type }) && file.name === '';
  const candidate = unnamedImage ? pastedImageFile(file.type) : { name: file.name, type: file.type };
  return { ...candidate, size: file.size, readBase64: () => readBase64(file) };
}

/** The files of a drop or paste, or the paths it carries as text. */
export function transferContents(
  data: DataTransfer,
  pasted: boolean,
): { files: ComposerFile[]; paths: string[] } {
  const files = Array.from(data.files).map((file) => composerFile(file, pasted));
  if (files.length > 0) return { files, paths: [] };
  const uris = data.getData('text/uri-list');
  const text = uris !== '' || pasted ? uris : data.getData('text/plain');
  return { files: [], paths: pathsFromText(text) };
}
