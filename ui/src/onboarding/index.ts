// What other folders use of onboarding/: its front door.
export { OnboardingWizard } from './OnboardingWizard';
