// Where a managed service fetches what it installs, named as the user knows the place.
import type { ManagedServiceSnapshot } from '../managed-service-rows';

const SOURCES: Record<string, string> = {
  semantic_search: 'Hugging Face',
  local_ai: 'GitHub',
};

export function downloadSource(service: ManagedServiceSnapshot): string {
  return SOURCES[service.kind] ?? service.name;
}
