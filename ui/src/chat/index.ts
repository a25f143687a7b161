// What other folders use of chat/: its front door.
export { ChatView } from './ChatView';
