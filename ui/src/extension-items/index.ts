// What other folders use of extension-items/: its front door.
export { ExtensionItems } from './ExtensionItems';
export { MessageItemRow, useMessageItems } from './MessageItemRow';
export { StatusBar } from './StatusBar';
export { ToolboxMenu } from './ToolboxMenu';
export type { MessageItems } from './message-items';
