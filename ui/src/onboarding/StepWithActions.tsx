import type { ReactNode } from 'react';

/**
 * A wizard step whose content scrolls in its own area above its buttons, so the buttons stay in
 * view and never lie over what the step shows.
 */
export function StepWithActions(props: {
  step: string;
  className: string;
  actions: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className={`onboarding-step onboarding-step--with-actions ${props.className}`} data-step={props.step}>
      <div className="onboarding-step__content">{props.children}</div>
      <div className="onboarding-actions">{props.actions}</div>
    </section>
  );
}
