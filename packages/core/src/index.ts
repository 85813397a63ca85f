// The breathing session model of the pages: what a session is made of, where it stands at any
// time, how it is played on animation frames and how it is recorded.
export * from './sequence/Phase';
export * from './sequence/timeline';
export * from './clock';
export * from './builder';
export * from './recorder';
export * from './runner';
export * from './reminder';
