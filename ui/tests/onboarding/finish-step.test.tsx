import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FinishStep } from '../../src/onboarding/FinishStep';
import { TestScreen } from '../support/dom';

describe('the finish screen', () => {
  let screen: TestScreen;

  beforeEach(() => {
    screen = new TestScreen();
  });

  afterEach(() => {
    screen.unmount();
  });

  it('names the shortcuts with the Ctrl key this desktop uses', () => {
    screen.render(<FinishStep path="fresh" onComplete={() => undefined} />);
    expect(screen.text).toContain('Tip: Ctrl+N for new chat · Ctrl+, for settings');
    expect(screen.text).not.toContain('⌘');
  });
});
