// The sale: product search, the shelf, the cart and the sale screen. What
// the controller and the other rooms of the workspace use of it.
export { canPay } from './cart';
export { useSaleFlow, type SaleFlow } from './sale';
export { SaleScreen } from './SaleScreen';
export { screenInFront, useSearchFocus } from './searchFocus';
