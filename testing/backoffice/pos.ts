import type {
  CashMovement,
  ClosedShiftSummary,
  FiscalInfo,
  NegativeStockItem,
  ParkedReceipt,
  PaymentAmount,
  PaymentKind,
  PosCustomer,
  PosSaleResponse,
  ProviderPayment,
  ReceiptDiscount,
  ReturnableSale,
  SaleReceipt,
  ShiftState,
  Warehouse,
} from '../../interface/api/wire';
import {
  authenticate,
  closeShiftRecord,
  created,
  isExpired,
  ok,
  openShiftOf,
  productForSale,
  productImageUrl,
  productTitle,
  productWire,
  sellingShift,
  shiftOfStore,
  shiftTotals,
  shiftWire,
  warehouseOfStore,
  type ApiAnswer,
  type ApiRequest,
  type Caller,
  type Handler,
} from './context';
import { badRequest, refuse, refuseWith } from './errors';
import { roundMoney, roundWhole, sameMoney, splitProportionally, toTiyn } from './money';
import type { Router } from './router';
import {
  newId,
  nextNumber,
  type ProviderPaymentRecord,
  type SaleLine,
  type SaleRecord,
  type ShiftRecord,
  type WarehouseRecord,
} from './state';
import {
  amount,
  customerMembers,
  discount as readDiscount,
  fingerprint,
  isObject,
  items as readItems,
  list,
  nonEmptyText,
  objectBody,
  optionalText,
  paymentKind,
  salePayments,
  text,
  wholeAbove0,
  type ItemInput,
  type Json,
} from './validate';

/** The point-of-sale calls under /pos. */
export function addPosRoutes(router: Router<Handler>): void {
  router
    .add('GET', '/pos/shifts/current', currentShift)
    .add('POST', '/pos/shifts/open', openShift)
    .add('GET', '/pos/shifts/{shiftId}/report', shiftReport)
    .add('POST', '/pos/shifts/{shiftId}/close', closeShift)
    .add('POST', '/pos/cash', recordCash)
    .add('GET', '/pos/products', products)
    .add('GET', '/pos/warehouses', warehouses)
    .add('GET', '/pos/register/{warehouseId}/payments', registerPayments)
    .add('POST', '/pos/sales', createSale)
    .add('GET', '/pos/sales/{saleId}/receipt', saleReceipt)
    .add('GET', '/pos/customers', searchCustomers)
    .add('POST', '/pos/customers', createCustomer)
    .add('GET', '/pos/parked', parkedList)
    .add('POST', '/pos/parked', park)
    .add('POST', '/pos/parked/{parkedId}/resume', resume)
    .add('POST', '/pos/unlock', unlock)
    .add('GET', '/pos/returns/sales', returnableSales)
    .add('POST', '/pos/returns', createReturn)
    .add('POST', '/pos/payments/provider', startProviderPayment)
    .add('GET', '/pos/payments/provider/{paymentId}', readProviderPayment)
    .add('POST', '/pos/payments/provider/{paymentId}/cancel', cancelProviderPayment);
}

// ---- shifts ------------------------------------------------------------------------------

const currentShift: Handler = (request) => {
  const caller = authenticate(request, true);
  const shift = openShiftOf(request.state, caller.register.id);
  const answer: ShiftState = {
    shift: shift ? shiftWire(shift) : null,
    expired: shift ? isExpired(shift, request.now) : false,
  };
  return ok(answer);
};

const openShift: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const warehouse = warehouseOfStore(request, caller, nonEmptyText(body, 'warehouseId'));
  const openingCash = amount(body, 'openingCash');
  if (openShiftOf(request.state, caller.register.id)) {
    refuse(409, 'Смена уже открыта: сначала закройте её', 'shift_already_open');
  }
  const shift: ShiftRecord = {
    id: newId('shf'),
    registerId: caller.register.id,
    storeId: caller.store.id,
    warehouseId: warehouse.id,
    cashierId: caller.person.id,
    openedAt: request.now,
    openingCash: roundMoney(openingCash),
    forcedExpired: false,
    closedAt: null,
    countedCash: null,
    movements: [],
  };
  request.state.shifts.set(shift.id, shift);
  return created(shiftWire(shift));
};

const shiftReport: Handler = (request) => {
  const caller = authenticate(request, true);
  const shift = shiftOfStore(request, caller, request.params.shiftId);
  return ok({
    shift: shiftWire(shift),
    totals: shiftTotals(request.state, shift),
    cashMovements: shift.movements.map((movement) => ({ ...movement })),
  });
};

const closeShift: Handler = (request) => {
  const caller = authenticate(request, true);
  const shift = shiftOfStore(request, caller, request.params.shiftId);
  const countedCash = amount(objectBody(request.rawBody), 'countedCash');
  if (shift.closedAt !== null) refuseWith(409, 'shift_closed', 'Смена уже закрыта');
  const totals = closeShiftRecord(request.state, shift, countedCash, request.now);
  const counted = roundMoney(countedCash);
  const summary: ClosedShiftSummary & Record<string, unknown> = {
    shift: shiftWire(shift),
    totals,
    countedCash: counted,
    difference: roundMoney(counted - totals.expectedCash),
  };
  return ok(summary);
};

const recordCash: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const direction = body.direction;
  if (direction !== 'in' && direction !== 'out') badRequest('"direction" must be in or out');
  const sum = wholeAbove0(body, 'amount');
  const reason = nonEmptyText(body, 'reason').trim();
  const shift = sellingShift(request, caller);
  if (direction === 'out' && sum > shiftTotals(request.state, shift).expectedCash) {
    refuseWith(409, 'cash_not_enough', 'В ящике меньше этой суммы');
  }
  const movement: CashMovement = {
    id: newId('mov'),
    direction,
    amount: sum,
    reason,
    createdAt: new Date(request.now).toISOString(),
  };
  shift.movements.push(movement);
  return created({ movement, totals: shiftTotals(request.state, shift) });
};

// ---- goods -------------------------------------------------------------------------------

const products: Handler = (request) => {
  const caller = authenticate(request, true);
  const warehouseId = request.query.get('warehouseId') ?? '';
  if (warehouseId === '') badRequest('The query needs "warehouseId"');
  warehouseOfStore(request, caller, warehouseId);
  const query = (request.query.get('query') ?? '').trim().toLowerCase();
  const stock = request.state.stock.get(warehouseId) ?? new Map<string, number | null>();

  const found = [];
  for (const product of request.state.products.values()) {
    if (product.tenantId !== caller.tenant.id || !stock.has(product.id)) continue;
    const haystack = [
      product.sku,
      product.barcode ?? '',
      ...Object.values(product.titleTranslations),
    ].map((value) => (value ?? '').toLowerCase());
    if (query !== '' && !haystack.some((value) => value.includes(query))) continue;
    const exact = product.sku.toLowerCase() === query || product.barcode?.toLowerCase() === query;
    found.push({ product, exact });
  }
  // Exact code matches first; the sort is stable, so the catalogue order holds otherwise.
  found.sort((a, b) => Number(b.exact) - Number(a.exact));
  const limit = query === '' ? found.length : 50;
  return ok(
    found.slice(0, limit).map(({ product }) => productWire(product, stock.get(product.id) ?? null)),
  );
};

const warehouses: Handler = (request) => {
  const caller = authenticate(request, true);
  const answer: Warehouse[] = [...request.state.warehouses.values()]
    .filter((warehouse) => warehouse.storeId === caller.store.id)
    .map(({ id, name, isDefault }) => ({ id, name, isDefault }));
  return ok(answer);
};

const registerPayments: Handler = (request) => {
  const caller = authenticate(request, true);
  const warehouse = warehouseOfStore(request, caller, request.params.warehouseId);
  return ok({ groups: structuredClone(warehouse.payments) });
};

/** The fiscal kinds the warehouse takes: those of its switched-on methods. */
function acceptedKinds(warehouse: WarehouseRecord): Set<PaymentKind> {
  const kinds = new Set<PaymentKind>();
  for (const group of warehouse.payments) {
    for (const method of group.methods) if (method.enabled !== false) kinds.add(method.fiscalKind);
  }
  return kinds;
}

function checkPaymentKinds(warehouse: WarehouseRecord, payments: PaymentAmount[]): void {
  const kinds = acceptedKinds(warehouse);
  if (kinds.size === 0) {
    refuseWith(422, 'payment_kinds_empty', 'На этой точке не настроено ни одного способа оплаты');
  }
  for (const payment of payments) {
    if (!kinds.has(payment.kind)) {
      refuseWith(422, 'payment_kind_not_allowed', 'На этой точке так не платят');
    }
  }
}

/** Whole tenge off the subtotal, never more than the subtotal; 150 % counts as 100 %. */
function discountAmount(discount: ReceiptDiscount | null, subtotal: number): number {
  if (!discount || subtotal <= 0) return 0;
  const off =
    discount.kind === 'percent'
      ? roundWhole((subtotal * Math.min(100, Math.max(0, discount.value))) / 100)
      : Math.max(0, roundWhole(discount.value));
  return Math.min(off, subtotal);
}

interface PricedLines {
  lines: SaleLine[];
  subtotal: number;
  discountTotal: number;
  total: number;
}

function priceLines(
  request: ApiRequest,
  caller: Caller,
  warehouseId: string,
  input: ItemInput[],
  discount: ReceiptDiscount | null,
): PricedLines {
  const lines = input.map((item): SaleLine => {
    const product = productForSale(request, caller, warehouseId, item.productId);
    return {
      productId: product.id,
      variantId: item.variantId,
      title: productTitle(product),
      sku: product.sku,
      price: product.price,
      quantity: item.quantity,
      total: roundMoney(product.price * item.quantity),
      refundPrice: product.price,
      returned: 0,
    };
  });
  const subtotal = roundMoney(lines.reduce((sum, line) => sum + line.total, 0));
  const discountTotal = discountAmount(discount, subtotal);
  const total = roundMoney(subtotal - discountTotal);
  if (discountTotal > 0) {
    const factor = total / subtotal;
    for (const line of lines) line.refundPrice = roundMoney(line.price * factor);
  }
  return { lines, subtotal, discountTotal, total };
}

// ---- sales -------------------------------------------------------------------------------

/**
 * Books once per idempotency key: a key seen before with a booked answer gets that answer
 * again and books nothing. Refusals are not kept, so a sale refused for a passing reason
 * (no shift yet) is booked when sent again.
 */
function idempotent(
  request: ApiRequest,
  caller: Caller,
  kind: string,
  key: string,
  body: Json,
  book: () => ApiAnswer,
): ApiAnswer {
  const scope = `${caller.store.id}|${kind}|${key}`;
  const print = fingerprint(body);
  const seen = request.state.idempotency.get(scope);
  if (seen) {
    if (seen.fingerprint !== print) {
      refuse(422, 'This idempotency key was used for another request', 'idempotency_key_reused');
    }
    return { status: seen.status, body: structuredClone(seen.body) };
  }
  const answer = book();
  request.state.idempotency.set(scope, {
    fingerprint: print,
    status: answer.status,
    body: structuredClone(answer.body),
  });
  return answer;
}

function readPayment(entry: unknown, index: number): PaymentAmount {
  if (!isObject(entry)) badRequest(`"payments[${index}]" must be an object`);
  return {
    kind: paymentKind(entry.kind, `payments[${index}].kind`),
    amount: roundMoney(amount(entry, 'amount')),
  };
}

function readPayments(body: Json): PaymentAmount[] {
  return list(body, 'payments').map(readPayment);
}

interface CustomerChoice {
  customerId: string | null;
  customerName: string | null;
}

function readCustomer(request: ApiRequest, caller: Caller, body: Json): CustomerChoice {
  const customerId = optionalText(body, 'customerId') ?? null;
  const inline = body.customer;
  if (inline !== undefined && (!isObject(inline) || typeof inline.name !== 'string')) {
    badRequest('"customer" must hold a name');
  }
  let customerName = isObject(inline) ? (inline.name as string) : null;
  if (customerId !== null) {
    const known = request.state.customers.get(customerId);
    if (!known || known.tenantId !== caller.tenant.id) {
      refuse(422, 'Покупатель не найден', 'customer_unknown');
    }
    customerName ??= known.name;
  }
  return { customerId, customerName };
}

function fiscalFor(request: ApiRequest, caller: Caller, total: number): FiscalInfo {
  const number = nextNumber(request.state, `fiscal:${caller.store.id}`, 4001);
  const sign = String(1_000_000_000 + ((number * 7_919_993) % 9_000_000_000));
  const when = new Date(request.now).toISOString().replace(/[-:]/g, '').slice(0, 15);
  return {
    receiptNumber: String(number).padStart(9, '0'),
    fiscalSign: sign,
    qrPayload: `https://ofd.vorn.test/t?i=${sign}&f=${caller.register.id}&s=${total.toFixed(2)}&t=${when}`,
    url: `https://ofd.vorn.test/receipt/${sign}`,
  };
}

function saleWire(sale: SaleRecord) {
  return {
    id: sale.id,
    receiptNumber: sale.receiptNumber,
    ...(sale.orderNumber !== null ? { payload: { orderNumber: sale.orderNumber } } : {}),
    shiftId: sale.shiftId,
    createdAt: sale.createdAt,
    subtotal: sale.subtotal,
    discountTotal: sale.discountTotal,
    total: sale.total,
    payments: sale.payments.map((payment) => ({ ...payment })),
    cashTendered: sale.cashTendered,
    changeGiven: sale.change,
    ...(sale.orderId !== null ? { orderId: sale.orderId } : {}),
  };
}

/** Takes the goods off the shelf; those that go below zero are named in the answer. */
function takeStock(
  request: ApiRequest,
  warehouseId: string,
  lines: SaleLine[],
): NegativeStockItem[] {
  const stock = request.state.stock.get(warehouseId);
  const below = new Map<string, NegativeStockItem>();
  for (const line of lines) {
    const count = stock?.get(line.productId);
    if (stock === undefined || typeof count !== 'number') continue;
    const left = count - line.quantity;
    stock.set(line.productId, left);
    if (left < 0) below.set(line.productId, { productId: line.productId, title: line.title });
  }
  return [...below.values()];
}

const createSale: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const orderId = optionalText(body, 'orderId');
  const input = readItems(body, 'items');
  if (input.length === 0) badRequest('В чеке нет товаров');
  const payments = salePayments(list(body, 'payments'), readPayment);
  const cashTendered = amount(body, 'cashTendered');
  customerMembers(body);
  const discount = readDiscount(body);
  const key = nonEmptyText(body, 'idempotencyKey');

  return idempotent(request, caller, 'sale', key, body, () => {
    const shift = sellingShift(request, caller, key);
    const warehouse = request.state.warehouses.get(shift.warehouseId)!;
    const customer = readCustomer(request, caller, body);

    let order: ProviderPaymentRecord | null = null;
    let priced: PricedLines;
    if (orderId !== undefined) {
      order = paidOrder(request, caller, orderId, shift);
      priced = priceLines(
        request,
        caller,
        shift.warehouseId,
        order.items.map((item) => ({ ...item, variantId: null })),
        order.discount,
      );
      if (!sameMoney(priced.total, order.amount)) priced.total = order.amount;
    } else {
      priced = priceLines(request, caller, shift.warehouseId, input, discount);
    }

    checkPaymentKinds(warehouse, payments);
    const paid = payments.reduce((sum, payment) => sum + payment.amount, 0);
    if (!sameMoney(paid, priced.total)) {
      refuseWith(422, 'payments_mismatch', 'Сумма оплат не совпадает с суммой чека');
    }
    const cash = payments.filter((p) => p.kind === 'cash').reduce((sum, p) => sum + p.amount, 0);
    const change = roundMoney(Math.max(0, cashTendered - cash));

    const sale: SaleRecord = {
      id: newId('sale'),
      storeId: caller.store.id,
      shiftId: shift.id,
      warehouseId: shift.warehouseId,
      receiptNumber: nextNumber(request.state, `receipt:${caller.store.id}`),
      orderId: order?.orderId ?? null,
      orderNumber: order?.orderNumber ?? null,
      createdAt: new Date(request.now).toISOString(),
      ...priced,
      payments,
      cashTendered: roundMoney(cashTendered),
      change,
      customerId: customer.customerId ?? order?.customerId ?? null,
      customerName: customer.customerName ?? order?.customerName ?? null,
      idempotencyKey: key,
      fiscal: warehouse.fiscal ? fiscalFor(request, caller, priced.total) : null,
      refundedTotal: 0,
    };
    request.state.sales.set(sale.id, sale);
    if (order) order.saleId = sale.id;
    const negativeStock = takeStock(request, shift.warehouseId, sale.lines);

    const answer: PosSaleResponse = { sale: saleWire(sale), change };
    if (negativeStock.length > 0) answer.negativeStock = negativeStock;
    return created(answer);
  });
};

/** The paid, unsold provider order a QR sale books. */
function paidOrder(
  request: ApiRequest,
  caller: Caller,
  orderId: string,
  shift: ShiftRecord,
): ProviderPaymentRecord {
  const order = [...request.state.providerPayments.values()].find(
    (payment) => payment.orderId === orderId && payment.storeId === caller.store.id,
  );
  if (!order) refuse(404, 'Заказ не найден', 'order_not_found');
  if (order.warehouseId !== shift.warehouseId) {
    refuseWith(409, 'order_other_warehouse', 'Заказ оформлен на другой точке');
  }
  if (order.saleId !== null) refuseWith(409, 'order_already_sold', 'Чек по заказу уже пробит');
  if (order.status !== 'paid') refuseWith(409, 'order_not_paid', 'Заказ ещё не оплачен');
  return order;
}

/** The receipt by sale id; a queued sale's placeholder id (its key) finds it once booked. */
const saleReceipt: Handler = (request) => {
  const caller = authenticate(request, true);
  const id = request.params.saleId;
  const sales = [...request.state.sales.values()].filter((s) => s.storeId === caller.store.id);
  const sale = sales.find((s) => s.id === id) ?? sales.find((s) => s.idempotencyKey === id);
  if (!sale) refuseWith(404, 'sale_not_found', 'Чек не найден');

  const warehouse = request.state.warehouses.get(sale.warehouseId);
  const receipt: SaleReceipt = {
    seller: { name: caller.tenant.name, ...(caller.tenant.bin ? { bin: caller.tenant.bin } : {}) },
    ...(warehouse
      ? { point: { city: warehouse.city, address: warehouse.address, name: warehouse.name } }
      : {}),
    receiptNumber: sale.receiptNumber,
    ...(sale.orderNumber !== null ? { orderNumber: sale.orderNumber } : {}),
    createdAt: sale.createdAt,
    ...(sale.customerName !== null ? { customerName: sale.customerName } : {}),
    items: sale.lines.map(({ title, quantity, price, total }) => ({
      title,
      quantity,
      price,
      total,
    })),
    discountTotal: sale.discountTotal,
    subtotal: sale.subtotal,
    total: sale.total,
    payments: sale.payments.map((payment) => ({ ...payment })),
    changeGiven: sale.change,
    ...(sale.fiscal !== null ? { fiscal: { ...sale.fiscal } } : {}),
  };
  return ok(receipt);
};

// ---- customers ---------------------------------------------------------------------------

function customerWire(record: { id: string; name: string; phone?: string; email?: string }) {
  const customer: PosCustomer = { id: record.id, name: record.name };
  if (record.phone !== undefined) customer.phone = record.phone;
  if (record.email !== undefined) customer.email = record.email;
  return customer;
}

const searchCustomers: Handler = (request) => {
  const caller = authenticate(request, true);
  const query = (request.query.get('query') ?? '').trim().toLowerCase();
  if (query === '') return ok([]);
  const digits = query.replace(/\D/g, '');
  const found = [...request.state.customers.values()].filter(
    (customer) =>
      customer.tenantId === caller.tenant.id &&
      (customer.name.toLowerCase().includes(query) ||
        (customer.email ?? '').toLowerCase().includes(query) ||
        (digits.length >= 2 && (customer.phone ?? '').replace(/\D/g, '').includes(digits))),
  );
  return ok(found.slice(0, 20).map(customerWire));
};

const createCustomer: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const name = nonEmptyText(body, 'name').trim();
  const phone = optionalText(body, 'phone')?.trim();
  const email = optionalText(body, 'email')?.trim();
  const record = {
    id: newId('cst'),
    tenantId: caller.tenant.id,
    name,
    ...(phone ? { phone } : {}),
    ...(email ? { email } : {}),
  };
  request.state.customers.set(record.id, record);
  return created(customerWire(record));
};

// ---- parked receipts ---------------------------------------------------------------------

/** A parked receipt as the till sees it. */
function parkedAnswer(parked: ParkedReceipt): ParkedReceipt {
  const { id, label, customerId, customerName, customerPhone, createdAt, total } = parked;
  return { id, label, customerId, customerName, customerPhone, createdAt, total };
}

const parkedList: Handler = (request) => {
  const caller = authenticate(request, true);
  const shift = openShiftOf(request.state, caller.register.id);
  if (!shift) return ok([]);
  const answer: ParkedReceipt[] = [...request.state.parked.values()]
    .filter((parked) => parked.shiftId === shift.id)
    .reverse()
    .map(parkedAnswer);
  return ok(answer);
};

const park: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const input = readItems(body, 'items');
  if (input.length === 0) badRequest('В чеке нет товаров');
  const label = optionalText(body, 'label');
  const customerId = optionalText(body, 'customerId');
  const customer = body.customer;
  if (customer !== undefined && (!isObject(customer) || typeof customer.name !== 'string')) {
    badRequest('"customer" must hold a name');
  }
  const shift = openShiftOf(request.state, caller.register.id);
  if (!shift) refuseWith(409, 'shift_required', 'Смена не открыта');
  const priced = priceLines(request, caller, shift.warehouseId, input, null);
  const parked = {
    id: newId('prk'),
    registerId: caller.register.id,
    shiftId: shift.id,
    items: input.map(({ productId, quantity }) => ({ productId, quantity })),
    label: label ?? null,
    customerId: customerId ?? null,
    customerName: isObject(customer) ? (customer.name as string) : null,
    customerPhone: isObject(customer) && typeof customer.phone === 'string' ? customer.phone : null,
    createdAt: new Date(request.now).toISOString(),
    total: priced.subtotal,
  };
  request.state.parked.set(parked.id, parked);
  return created(parkedAnswer(parked));
};

/** Taking a parked receipt back consumes it. */
const resume: Handler = (request) => {
  const caller = authenticate(request, true);
  const parked = request.state.parked.get(request.params.parkedId);
  const shift = parked ? request.state.shifts.get(parked.shiftId) : undefined;
  if (!parked || shift?.storeId !== caller.store.id) refuse(404, 'Отложенный чек не найден');
  request.state.parked.delete(parked.id);
  return ok({
    items: parked.items.map((item) => {
      const product = request.state.products.get(item.productId);
      return product
        ? {
            productId: item.productId,
            title: productTitle(product),
            sku: product.sku,
            price: product.price,
            quantity: item.quantity,
            imageUrl: productImageUrl(product),
          }
        : { productId: item.productId, quantity: item.quantity };
    }),
  });
};

// ---- lock --------------------------------------------------------------------------------

const unlock: Handler = (request) => {
  const caller = authenticate(request, true);
  const password = text(objectBody(request.rawBody), 'password');
  // 403, not 401: a wrong password must not look like a dead token to the client.
  if (password !== caller.person.password) refuseWith(403, 'wrong_password', 'Неверный пароль');
  return ok({ unlocked: true });
};

// ---- returns -----------------------------------------------------------------------------

function returnableWire(sale: SaleRecord): ReturnableSale {
  return {
    id: sale.id,
    receiptNumber: sale.receiptNumber,
    ...(sale.orderNumber !== null ? { orderNumber: sale.orderNumber } : {}),
    ...(sale.customerName !== null ? { customerName: sale.customerName } : {}),
    createdAt: sale.createdAt,
    total: sale.total,
    refundedTotal: sale.refundedTotal,
    items: sale.lines.map((line) => ({
      productId: line.productId,
      variantId: line.variantId,
      title: line.title,
      price: line.refundPrice,
      returnable: line.quantity - line.returned,
    })),
  };
}

/** Blank: the sales of the open shift, newest first; else by receipt or order number. */
const returnableSales: Handler = (request) => {
  const caller = authenticate(request, true);
  const query = (request.query.get('query') ?? '')
    .trim()
    .replace(/^[№#]\s*/, '')
    .toLowerCase();
  const sales = [...request.state.sales.values()].filter((s) => s.storeId === caller.store.id);
  let found: SaleRecord[];
  if (query === '') {
    const shift = openShiftOf(request.state, caller.register.id);
    found = shift
      ? sales
          .filter((sale) => sale.shiftId === shift.id)
          .reverse()
          .slice(0, 20)
      : [];
  } else {
    found = sales
      .filter(
        (sale) => String(sale.receiptNumber) === query || sale.orderNumber?.toLowerCase() === query,
      )
      .reverse();
  }
  return ok(found.map(returnableWire));
};

const createReturn: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const saleId = nonEmptyText(body, 'saleId');
  const input = readItems(body, 'items', true);
  const payments = body.payments === undefined ? undefined : readPayments(body);
  const reason = optionalText(body, 'reason')?.trim() || null;
  const key = nonEmptyText(body, 'idempotencyKey');

  return idempotent(request, caller, 'return', key, body, () => {
    const shift = sellingShift(request, caller);
    const sale = request.state.sales.get(saleId);
    if (!sale || sale.storeId !== caller.store.id)
      refuseWith(404, 'sale_not_found', 'Чек не найден');
    if (input.length === 0) refuseWith(422, 'refund_empty', 'Не выбрано, что возвращают');

    const wanted = new Map<SaleLine, number>();
    for (const item of input) {
      const line = sale.lines.find(
        (l) => l.productId === item.productId && l.variantId === item.variantId,
      );
      if (!line) refuseWith(422, 'refund_line_unknown', 'Этой позиции нет в чеке');
      wanted.set(line, (wanted.get(line) ?? 0) + item.quantity);
    }
    for (const [line, quantity] of wanted) {
      if (quantity > line.quantity - line.returned) {
        refuseWith(422, 'refund_too_many', 'Столько по этой позиции не вернуть');
      }
    }
    const total = roundMoney(
      [...wanted].reduce((sum, [line, quantity]) => sum + line.refundPrice * quantity, 0),
    );

    let refunds: PaymentAmount[];
    if (payments !== undefined) {
      const asked = payments.reduce((sum, payment) => sum + payment.amount, 0);
      if (payments.length !== 1 || !sameMoney(asked, total)) {
        refuseWith(422, 'refund_mismatch', 'Сумма возврата не совпадает с выбранными позициями');
      }
      refunds = [{ kind: payments[0].kind, amount: total }];
    } else {
      const parts = splitProportionally(
        total,
        sale.payments.map((payment) => toTiyn(payment.amount)),
      );
      refunds = sale.payments
        .map((payment, index) => ({ kind: payment.kind, amount: parts[index] }))
        .filter((payment) => payment.amount > 0);
      if (refunds.length === 0 && total > 0) refunds = [{ kind: 'cash', amount: total }];
    }
    const cash = refunds.filter((p) => p.kind === 'cash').reduce((sum, p) => sum + p.amount, 0);
    if (cash > shiftTotals(request.state, shift).expectedCash + 1e-9) {
      refuseWith(409, 'cash_not_enough', 'В ящике меньше суммы возврата');
    }

    for (const [line, quantity] of wanted) line.returned += quantity;
    sale.refundedTotal = roundMoney(sale.refundedTotal + total);
    const stock = request.state.stock.get(sale.warehouseId);
    for (const [line, quantity] of wanted) {
      const count = stock?.get(line.productId);
      if (typeof count === 'number') stock!.set(line.productId, count + quantity);
    }
    const record = {
      id: newId('ret'),
      number: nextNumber(request.state, `return:${caller.store.id}`),
      saleId: sale.id,
      shiftId: shift.id,
      total,
      payments: refunds,
      reason,
      createdAt: new Date(request.now).toISOString(),
      items: [...wanted].map(([line, quantity]) => ({
        productId: line.productId,
        variantId: line.variantId,
        quantity,
        amount: roundMoney(line.refundPrice * quantity),
      })),
    };
    request.state.returns.set(record.id, record);
    return created({
      receipt: { ...record, items: record.items.map((item) => ({ ...item })) },
      totals: shiftTotals(request.state, shift),
    });
  });
};

// ---- provider payments -------------------------------------------------------------------

function providerWire(payment: ProviderPaymentRecord): ProviderPayment & Record<string, unknown> {
  return {
    paymentId: payment.paymentId,
    orderId: payment.orderId,
    orderNumber: payment.orderNumber,
    amount: payment.amount,
    paid: payment.status === 'paid',
    status: payment.status,
    qrValue: payment.status === 'cancelled' ? '' : `https://pay.vorn.test/qr/${payment.paymentId}`,
    providerKey: payment.providerKey,
  };
}

const startProviderPayment: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const input = readItems(body, 'items');
  if (input.length === 0) badRequest('В чеке нет товаров');
  const methodId = nonEmptyText(body, 'methodId');
  customerMembers(body);
  const discount = readDiscount(body);
  const shift = sellingShift(request, caller);
  const customer = readCustomer(request, caller, body);
  const warehouse = request.state.warehouses.get(shift.warehouseId)!;

  const method = warehouse.payments
    .flatMap((group) => group.methods)
    .find((m) => m.id === methodId && m.enabled !== false);
  const connection = method?.connectionId
    ? request.state.connections.get(method.connectionId)
    : undefined;
  if (!method || method.kind !== 'provider' || !connection) {
    refuse(422, 'Этот способ оплаты не подключён к провайдеру', 'provider_not_connected');
  }
  const priced = priceLines(request, caller, shift.warehouseId, input, discount);
  if (priced.total <= 0) refuse(422, 'Сумма к оплате должна быть больше нуля', 'amount_zero');

  const payment: ProviderPaymentRecord = {
    paymentId: newId('pay'),
    orderId: newId('ord'),
    orderNumber: `Q-${nextNumber(request.state, `order:${caller.store.id}`)}`,
    storeId: caller.store.id,
    warehouseId: shift.warehouseId,
    registerId: caller.register.id,
    methodId: method.id,
    fiscalKind: method.fiscalKind,
    providerKey: connection.providerKey,
    items: input.map(({ productId, quantity }) => ({ productId, quantity })),
    discount,
    customerId: customer.customerId,
    customerName: customer.customerName,
    amount: priced.total,
    status: request.state.providerPaidAfterPolls === 0 ? 'paid' : 'waiting',
    polls: 0,
    saleId: null,
    createdAt: new Date(request.now).toISOString(),
  };
  request.state.providerPayments.set(payment.paymentId, payment);
  return created(providerWire(payment));
};

function providerPaymentOf(request: ApiRequest, caller: Caller): ProviderPaymentRecord {
  const payment = request.state.providerPayments.get(request.params.paymentId);
  if (!payment || payment.storeId !== caller.store.id) refuse(404, 'Платёж не найден');
  return payment;
}

/** Each poll of a waiting payment counts towards the moment the customer pays. */
const readProviderPayment: Handler = (request) => {
  const caller = authenticate(request, true);
  const payment = providerPaymentOf(request, caller);
  if (payment.status === 'waiting') {
    payment.polls += 1;
    const after = request.state.providerPaidAfterPolls;
    if (after !== null && payment.polls >= after) payment.status = 'paid';
  }
  return ok(providerWire(payment));
};

const cancelProviderPayment: Handler = (request) => {
  const caller = authenticate(request, true);
  const payment = providerPaymentOf(request, caller);
  if (payment.status === 'paid') {
    refuse(409, 'Платёж уже оплачен: оформите возврат', 'payment_already_paid');
  }
  payment.status = 'cancelled';
  return ok(providerWire(payment));
};
