// The workspace's money: the write-ahead record of steps on their way and the
// kept record beside it (record.ts), the queue of sales in local storage and
// the kept record of handled refusals (localQueue.ts), the store file's
// copies of both (storeCopies.ts), and what a failed money call means
// (failure.ts), and whether money is on its way (onItsWay.ts). Every money
// flow asks here; none opens the store.
export * from './localQueue';
export * from './record';
export * from './storeCopies';
export * from './failure';
// Looking a step up under its key before it is given up (lookUp.ts).
export * from './lookUp';
export * from './onItsWay';
