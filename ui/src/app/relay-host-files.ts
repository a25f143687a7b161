// Linked desktops read this computer's files through the relay's requests.
import { setRelayHostFiles } from '../remote';
import { relayHostFiles } from '../remote-computers';

export function connectRelayHostFiles(): void {
  setRelayHostFiles(relayHostFiles());
}
