// Settling the money record at start: sales, returns and provider payments
// left open by a stopped run. What the controller uses of it.
export { useMoneySettling, type SettlingApi } from './moneySettling';
export { RestartSheet } from './RestartSheet';
