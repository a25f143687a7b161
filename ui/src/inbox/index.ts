// What other folders use of inbox/: its front door.
export { InboxScreen } from './InboxScreen';
