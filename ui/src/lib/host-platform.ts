// The platform the backend runs on ("linux", "macos", "windows"), asked once per window.
import { invokeOptional } from './optional-command';

let platform: Promise<string | undefined> | null = null;

/** The backend's platform; undefined when it cannot say (the next call asks again). */
export function hostPlatform(): Promise<string | undefined> {
  if (!platform) {
    const asking = invokeOptional('app_get_host_platform').catch(() => undefined);
    platform = asking;
    void asking.then((found) => {
      if (found === undefined && platform === asking) platform = null;
    });
  }
  return platform;
}
