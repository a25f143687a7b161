// The built-in chat commands the send pipeline answers itself, without a model turn. The system
// prompt tells the model about these and no others; a name joins once its handler lands.
export const CHAT_COMMAND_NAMES: readonly string[] = ['btw'];
