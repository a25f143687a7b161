// Whether a chat's project folder has gone from the disk: checked when the folder changes, when
// the chat moves on, and when the window comes back to the front.
import { useEffect, useState } from 'react';

export function useMissingFolder(
  folderExists: (path: string) => Promise<boolean>,
  path: string | null,
  recheck: unknown,
): boolean {
  const [missing, setMissing] = useState(false);
  useEffect(() => {
    if (path === null) {
      setMissing(false);
      return;
    }
    let current = true;
    const check = () => {
      folderExists(path)
        .then((exists) => current && setMissing(!exists))
        .catch(() => undefined);
    };
    check();
    window.addEventListener('focus', check);
    return () => {
      current = false;
      window.removeEventListener('focus', check);
    };
  }, [folderExists, path, recheck]);
  return missing;
}
