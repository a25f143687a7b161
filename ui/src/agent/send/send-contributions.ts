// What extensions add to the window's sends: virtual models that pick a model for each message,
// and knowledge providers. The extensions platform sets them; the chat reads the latest.
import type { ExtensionInvoker } from '../../tools/extension-tools';
import type { KnowledgeProviders } from './knowledge-context';
import type { VirtualModelRouter } from './virtual-routing';

export class SendContributions {
  private routerList: readonly VirtualModelRouter[] = [];
  private invoke: ExtensionInvoker | null = null;
  private knowledgeProviders: KnowledgeProviders | null = null;
  private readonly listeners = new Set<() => void>();

  setVirtualModels(list: readonly VirtualModelRouter[]): void {
    this.routerList = [...list];
    for (const listener of this.listeners) listener();
  }

  /** Calls `listener` on every change of the virtual models; answers the unsubscribe. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setInvoker(invoker: ExtensionInvoker | null): void {
    this.invoke = invoker;
  }

  setKnowledgeProviders(providers: KnowledgeProviders | null): void {
    this.knowledgeProviders = providers;
  }

  routers = (): readonly VirtualModelRouter[] => this.routerList;

  invoker(): ExtensionInvoker | null {
    return this.invoke;
  }

  knowledge(): KnowledgeProviders | null {
    return this.knowledgeProviders;
  }
}

export const sendContributions = new SendContributions();
