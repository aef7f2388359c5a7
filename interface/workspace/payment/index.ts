// Paying a receipt: the payment flow and screen, the provider's QR payment,
// the done screen and the receipt's printing. What the controller and the
// other rooms of the workspace use of it.
export {
  doneSale,
  providerPaymentPending,
  readSaleResponse,
  settleQueuedSale,
  usePaymentFlow,
} from './payment';
export type { PaymentFlow, SaleOutcome } from './payment';
export { PaymentScreen } from './PaymentScreen';
export {
  providerPollMs,
  readProviderPayment,
  useProviderPaymentFlow,
  type ProviderPaymentFlow,
} from './providerPayment';
export { SaleDoneScreen } from './SaleDoneScreen';
