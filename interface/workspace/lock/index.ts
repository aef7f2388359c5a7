// Locking the till when the cashier is away. What the controller uses of it.
export { useIdleTimer } from './idleLock';
export { LockOverlay } from './LockOverlay';
