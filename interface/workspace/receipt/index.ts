// The open receipt's customer, discount and parked receipts. What the
// controller uses of them.
export { createCustomer, searchCustomers } from './customer';
export { CustomerSheet } from './CustomerSheet';
export { DiscountSheet } from './DiscountSheet';
export {
  listedParkedDiscounts,
  readParkedDiscounts,
  useParkedFlow,
  type ParkedFlow,
} from './parked';
export { ParkedSheet } from './ParkedSheet';
