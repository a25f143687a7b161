// Renders React elements into a detached page area and drives them the way a user would.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out, so sizes never change: an observer that never reports stands in.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

export class TestScreen {
  readonly container = document.createElement('div');
  private readonly root: Root;

  constructor() {
    document.body.append(this.container);
    this.root = createRoot(this.container);
  }

  render(element: React.ReactElement): void {
    act(() => this.root.render(element));
  }

  unmount(): void {
    act(() => this.root.unmount());
    this.container.remove();
  }

  get text(): string {
    return this.container.textContent ?? '';
  }

  /** The button with this text or accessible label. */
  button(name: string): HTMLButtonElement {
    const found = [...this.container.querySelectorAll('button')].find(
      (candidate) =>
        candidate.textContent === name || candidate.getAttribute('aria-label') === name,
    );
    if (!found) throw new Error(`No button "${name}" in ${this.container.innerHTML}`);
    return found;
  }

  click(name: string): void {
    act(() => this.button(name).click());
  }

  /** Sets the value of the input, text area or select named `name` as typing or choosing would. */
  type(name: string, value: string): void {
    const input = this.container.querySelector<
      HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement
    >(`[name="${name}"]`);
    if (!input) throw new Error(`No field "${name}" in ${this.container.innerHTML}`);
    const select = input instanceof HTMLSelectElement;
    const prototype = select
      ? HTMLSelectElement.prototype
      : input instanceof HTMLTextAreaElement
        ? HTMLTextAreaElement.prototype
        : HTMLInputElement.prototype;
    act(() => {
      Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event(select ? 'change' : 'input', { bubbles: true }));
    });
  }

  /** Moves the focus out of the field named `name`. */
  blur(name: string): void {
    const field = this.container.querySelector(`[name="${name}"]`);
    if (!field) throw new Error(`No field "${name}" in ${this.container.innerHTML}`);
    act(() => {
      field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    });
  }

  /** Lets pending work (timers of up to `ms`, promise callbacks) run and render. */
  async settle(ms = 20): Promise<void> {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, ms));
    });
  }
}
