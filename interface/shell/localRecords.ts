/** Local-storage key of the sales the back office has not accepted yet: a JSON array, oldest first. */
export const offlineQueueKey = 'vorn.pos.offline-queue';
