// The workspace's money: the write-ahead record of steps on their way and the
// kept record beside it (record.ts), the store file's copies of the queue and
// of the handled refusals (storeCopies.ts), and what a failed money call
// means (failure.ts). The queue itself lives in local storage
// (../offlineRecords.ts). Every money flow asks here; none opens the store.
export * from './record';
export * from './storeCopies';
export * from './failure';
// Looking a step up under its key before it is given up (lookUp.ts).
export * from './lookUp';
