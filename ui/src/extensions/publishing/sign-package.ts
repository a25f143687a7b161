// Signing a package for publishing: the package is checked, its old signature files go, the
// manifest names the signed-in author, and the account service's certificate and signature are
// added as the two signature files.
import { encodeBase64 } from '../../lib/base64';
import { checkPackage, MANIFEST_PATH } from '../package/read-package';
import type { PackageFile } from '../package/package-rules';

export const CERTIFICATE_PATH = 'META-INF/vesk-author-certificate.json';
export const SIGNATURE_PATH = 'META-INF/vesk-signature.json';
export const SIGN_PATH = 'api/app/extension-authoring/sign';

export interface SigningRequest {
  extensionId: string;
  extensionVersion: string;
  authorName: string;
  files: { path: string; sha256: string }[];
}

export interface SigningAnswer {
  certificate: unknown;
  signature: unknown;
}

const encoder = new TextEncoder();
/** JSON as the signature files hold it: two-space indentation and a final line break. */
const signatureFile = (path: string, value: unknown): PackageFile => ({
  path,
  bytes: encoder.encode(`${JSON.stringify(value, null, 2)}\n`),
});

async function sha256Base64(bytes: Uint8Array): Promise<string> {
  return encodeBase64(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource)));
}

/** The files to sign (manifest author replaced, signature files gone) and the request for them. */
export async function prepareSigning(
  files: readonly PackageFile[],
  authorName: string,
): Promise<{ files: PackageFile[]; request: SigningRequest }> {
  const checked = checkPackage([...files]);
  if (!checked.ok) throw new Error(checked.errors[0]!.message);
  const author = authorName.trim();
  if (!author) throw new Error('Sign in before signing an extension.');
  const kept = files.filter((file) => file.path !== CERTIFICATE_PATH && file.path !== SIGNATURE_PATH);
  const manifestFile = kept.find((file) => file.path === MANIFEST_PATH)!;
  const manifest = JSON.parse(new TextDecoder().decode(manifestFile.bytes)) as Record<string, unknown>;
  const previousAuthor = manifest.author !== null && typeof manifest.author === 'object' ? manifest.author : {};
  const signedManifest = { ...manifest, author: { ...previousAuthor, name: author } };
  const signed = kept
    .map((file) => (file.path === MANIFEST_PATH ? { path: MANIFEST_PATH, bytes: encoder.encode(`${JSON.stringify(signedManifest, null, 2)}\n`) } : file))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return {
    files: signed,
    request: {
      extensionId: checked.value.manifest.id,
      extensionVersion: checked.value.manifest.version,
      authorName: author,
      files: await Promise.all(signed.map(async (file) => ({ path: file.path, sha256: await sha256Base64(file.bytes) }))),
    },
  };
}

/** The signed package's files: the prepared files plus the certificate and signature. */
export function applySignature(files: readonly PackageFile[], answer: unknown): PackageFile[] {
  const value = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  if (value.certificate === undefined || value.certificate === null || value.signature === undefined || value.signature === null) {
    throw new Error('The account service did not return a signature.');
  }
  return [...files, signatureFile(CERTIFICATE_PATH, value.certificate), signatureFile(SIGNATURE_PATH, value.signature)];
}
