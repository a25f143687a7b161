// What the host's file requests need of this computer's file system; the backend's commands in
// the window, a real temporary folder in tests.

export interface HostEntry {
  name: string;
  isDirectory: boolean;
  isSymlink: boolean;
}

export interface HostFileSystem {
  homeDir(): Promise<string>;
  /** The absolute path with every link on the way followed; null when nothing is there. */
  realPath(path: string): Promise<string | null>;
  /** Follows links; null when nothing is there. */
  stat(path: string): Promise<{ isFile: boolean; isDirectory: boolean; size: number } | null>;
  readDir(path: string): Promise<HostEntry[]>;
  readFile(path: string): Promise<Uint8Array>;
  /** Writes a file that must not exist yet. */
  writeNewFile(path: string, bytes: Uint8Array): Promise<void>;
  /** Makes the folder and its missing parents. */
  makeDir(path: string): Promise<void>;
}
