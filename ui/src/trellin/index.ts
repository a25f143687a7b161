// What other folders use of trellin/: its front door.
export { TrellinConnect } from './TrellinConnect';
