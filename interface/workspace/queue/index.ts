// The offline queue: sending queued sales, and the sales the back office
// refused. What the controller and the other rooms of the workspace use of it.
export { QueueSender, sendQueuedSales, useOfflineQueue } from './offlineQueue';
export { refusalReason, useRefusedSales, type RefusedSalesFlow } from './refusedSales';
export { RefusedSalesSheet } from './RefusedSalesSheet';
