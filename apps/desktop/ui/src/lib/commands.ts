// The page's only way to the core: the typed command bindings (one function per command), the MCP
// bridge's commands (`toolgate`) and the typed events (`events`), all generated from the core's
// command table.
export * as commands from './bindings';
export { events, toolgate } from './bindings';
