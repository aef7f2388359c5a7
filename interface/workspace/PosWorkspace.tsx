import type { ReactNode } from 'react';
import { ReceiptPrintView } from '../printing/ReceiptPrintView';
import { usePosEnvironment } from './environment';
import { PosHeader } from './header';
import { LockOverlay } from './lock';
import { refusedSales, waitingSales } from './money';
import { PaymentScreen, SaleDoneScreen } from './payment';
import { ScreenPlaceholder } from './placeholders';
import { RefusedSalesSheet } from './queue';
import {
  createCustomer,
  searchCustomers,
  CustomerSheet,
  DiscountSheet,
  ParkedSheet,
} from './receipt';
import { ReturnsScreen } from './returns';
import { SaleScreen } from './sale';
import { isRestartItemOpen } from './restartReport';
import { RestartSheet } from './settling';
import { ShiftOpenScreen, ShiftCloseScreen, ShiftReportSheet, CashDrawerSheet } from './shift';
import { WorkspaceStepsContext, type StepKind } from './steps';
import { shiftTotalsOf } from './workspaceState';
import { useWorkspaceController } from './workspaceController';

/**
 * The main window's workspace: header, error line and the screen of the
 * moment; `overlays` are drawn after it, above all of it, and can read its
 * running steps.
 */
export function PosWorkspace({
  headerActions,
  overlays,
}: {
  headerActions?: ReactNode;
  overlays?: ReactNode;
}) {
  const environment = usePosEnvironment();
  const controller = useWorkspaceController(environment);
  const { state, derived, steps, copy } = controller;
  const { receiptChange, amountChange } = controller;
  // Sales refused for good wait for the cashier, not for the back office: they block nothing.
  const waitingCount = waitingSales(state.queue).length;
  // What a money step running on its own screen or sheet waits for; the empty text while none runs.
  const waitingFor = (kind: StepKind, text: string) => (steps.running.includes(kind) ? text : '');
  const paymentWaiting =
    waitingFor('confirmSale', copy.wait.sale) ||
    waitingFor('qrBooking', copy.wait.sale) ||
    waitingFor('providerPayment', copy.wait.providerStart);

  let main: ReactNode;
  if (state.loading) {
    main = (
      <div
        data-testid="pos-workspace-loading"
        className="text-muted-foreground flex flex-1 items-center justify-center text-3xl"
      >
        …
      </div>
    );
  } else if (state.screen === 'shift') {
    main = (
      <ShiftOpenScreen
        copy={copy}
        warehouses={derived.warehouseView.visible}
        boundPointMissing={derived.warehouseView.missing}
        boundPointName={environment.register?.pointName ?? ''}
        warehouseId={state.warehouseId}
        openingCash={state.openingCash}
        busy={steps.busy}
        closedSummary={state.closedSummary}
        loadFailed={state.loadFailed}
        warehousesFailed={state.warehousesFailed}
        onWarehouse={(warehouseId) => controller.update({ warehouseId })}
        onOpeningCash={(openingCash) => controller.update({ openingCash })}
        onSubmit={() => void controller.beginShift()}
        onRetry={() => void controller.loadWorkspace()}
      />
    );
  } else if (state.screen === 'sale' || state.screen === 'parked') {
    const { sale } = controller;
    main = (
      <SaleScreen
        copy={copy}
        query={state.query}
        results={state.results}
        shelf={state.shelf}
        searching={state.searching}
        cart={state.cart}
        notAdded={state.notAdded}
        subtotal={derived.subtotal}
        discount={derived.discountValue}
        total={derived.total}
        customer={state.customer}
        busy={steps.busy}
        searchField={sale.searchField}
        titleOf={sale.titleOf}
        onCustomer={receiptChange(() => controller.update({ customerOpen: true }))}
        onDiscount={receiptChange(() => controller.update({ discountOpen: true }))}
        onPark={receiptChange(() => void controller.parked.parkReceipt())}
        onQuery={sale.typeQuery}
        onScan={sale.scan}
        onPick={receiptChange(sale.pickProduct)}
        onAddNotAdded={receiptChange(sale.addNotAdded)}
        onDismissNotAdded={sale.dismissNotAdded}
        onQuantity={receiptChange(sale.changeQuantity)}
        onClear={receiptChange(sale.clearCart)}
        onPay={controller.payment.beginPayment}
      />
    );
  } else if (state.screen === 'payment') {
    const { payment } = controller;
    main = (
      <PaymentScreen
        copy={copy}
        total={derived.total}
        groups={state.paymentGroups}
        payments={state.payments}
        activeKind={state.activeKind}
        tendered={state.tendered}
        left={derived.left}
        change={derived.change}
        busy={steps.busy}
        providerPayment={state.providerPayment}
        providerError={state.providerError}
        locked={controller.receiptPaying}
        held={state.heldSale !== null}
        providerBlocked={controller.providerBlocked}
        waiting={paymentWaiting}
        onMethod={payment.pickMethod}
        onKey={amountChange(payment.pressKey)}
        onExact={amountChange(payment.exactCash)}
        onAddCash={amountChange(payment.addCash)}
        onApplyCash={amountChange(payment.applyCash)}
        onCancelProvider={payment.cancelQrPayment}
        onRetryProvider={
          controller.provider.bookingFailed ? controller.provider.retryQrBooking : undefined
        }
        onBack={amountChange(() => {
          payment.cancelQrPayment();
          controller.goTo('sale');
        })}
        onSubmit={() => void payment.confirmSale()}
      />
    );
  } else if (state.screen === 'done') {
    const { payment } = controller;
    const saleId = state.lastSale?.sale.id;
    // A queued sale's receipt exists only once the back office has booked it.
    const awaitingSend = state.queue.some((entry) => entry.id === saleId);
    main = (
      <SaleDoneScreen
        copy={copy}
        result={state.lastSale}
        busy={steps.busy}
        awaitingSend={awaitingSend}
        onPrint={() => {
          if (saleId !== undefined && !awaitingSend) payment.printSale(saleId);
        }}
        onNext={controller.nextSale}
      />
    );
  } else if (state.screen === 'return') {
    const { returns } = controller;
    main = (
      <ReturnsScreen
        copy={copy}
        sales={state.returnSales}
        searching={state.returnSearching}
        picked={state.picked}
        busy={steps.busy}
        waiting={waitingFor('return', copy.wait.return)}
        error={state.returnError}
        done={state.returnReceipt}
        held={state.heldReturn?.body ?? null}
        onQuery={(text) => void returns.searchReturnSales(text)}
        onPick={returns.pickSale}
        onSubmit={(form) => void returns.submitReturn(form)}
        onBack={() => controller.goTo('sale')}
        onAgain={() => controller.goTo('sale')}
      />
    );
  } else if (state.screen === 'close') {
    main = (
      <ShiftCloseScreen
        copy={copy}
        totals={shiftTotalsOf(state)}
        negativeStock={state.negativeStock}
        queuedCount={waitingCount}
        countedCash={state.countedCash}
        busy={steps.busy}
        // A sale being paid, a provider payment waiting or the money record keeps the shift open.
        moneyMoving={steps.inFlight}
        waiting={waitingFor('closeShift', copy.wait.close)}
        onCountedCash={controller.shiftClose.setCountedCash}
        onBack={() => controller.goTo('sale')}
        onSubmit={() => void controller.shiftClose.confirmShiftClose()}
      />
    );
  } else {
    main = <ScreenPlaceholder copy={copy} screen={state.screen} />;
  }

  return (
    <WorkspaceStepsContext value={steps}>
      <div data-testid="pos-workspace" className="flex h-screen flex-col overflow-hidden">
        <PosHeader
          copy={copy}
          locale={environment.locale}
          headerActions={headerActions}
          shift={state.shift}
          expired={state.expired}
          busy={steps.busy}
          parkedCount={state.parkedReceipts.length}
          online={state.online}
          queuedCount={waitingCount}
          refusedCount={state.queue.length - waitingCount}
          restartCount={state.restartItems.filter(isRestartItemOpen).length}
          onRestart={() => controller.update({ restartOpen: true })}
          inFlight={steps.inFlight}
          receiptOpen={state.cart.length > 0}
          onClose={() => void controller.shiftClose.openShiftClose()}
          onParked={() => controller.goTo('parked')}
          onCash={() => void controller.cashDrawer.openCashDrawer()}
          onReturns={controller.returns.openReturns}
          onReport={() => void controller.shiftClose.openShiftReport()}
          onLock={() => controller.lockNow()}
          onRefused={controller.refused.show}
        />
        {state.error !== '' && (
          <div
            role="alert"
            data-testid="pos-error-line"
            className="border-destructive-line bg-destructive-subtle text-destructive mx-4 mt-3 rounded-lg border px-4 py-3 text-base"
          >
            {state.error}
          </div>
        )}
        <main className="flex min-h-0 flex-1 flex-col">{main}</main>
        <ReceiptPrintView copy={copy} receipt={state.printReceipt} />
        <CustomerSheet
          copy={copy}
          open={state.customerOpen}
          current={state.customer}
          onSearch={(query) => searchCustomers(environment.api, query)}
          onCreate={(input) => createCustomer(environment.api, input)}
          onPick={receiptChange((customer) => controller.update({ customer, customerOpen: false }))}
          onClear={receiptChange(() => controller.update({ customer: null, customerOpen: false }))}
          onClose={() => controller.update({ customerOpen: false })}
        />
        <ParkedSheet
          copy={copy}
          open={state.screen === 'parked'}
          receipts={state.parkedReceipts}
          discounts={state.parkedDiscounts}
          receiptOpen={state.cart.length > 0}
          onResume={(receipt) => void controller.parked.resumeParked(receipt)}
          onClose={() => controller.goTo('sale')}
        />
        <DiscountSheet
          copy={copy}
          open={state.discountOpen}
          subtotal={derived.subtotal}
          current={state.discount}
          onApply={receiptChange((discount) =>
            controller.update({ discount, discountOpen: false }),
          )}
          onClear={receiptChange(() => controller.update({ discount: null, discountOpen: false }))}
          onClose={() => controller.update({ discountOpen: false })}
        />
        <CashDrawerSheet
          copy={copy}
          open={state.cashOpen}
          expectedCash={state.expectedCash}
          movements={state.movements}
          busy={steps.busy}
          waiting={waitingFor('cash', copy.wait.cash)}
          error={state.cashError}
          check={state.cashCheck}
          recorded={state.cashRecorded}
          onSubmit={(request) => void controller.cashDrawer.recordCash(request)}
          onCheckAgain={() => void controller.cashDrawer.checkAgain()}
          onClose={controller.cashDrawer.closeCashDrawer}
        />
        <ShiftReportSheet
          copy={copy}
          open={state.reportOpen}
          totals={shiftTotalsOf(state)}
          busy={steps.busy}
          onClose={controller.shiftClose.closeShiftReport}
        />
        <RestartSheet
          copy={copy}
          open={state.restartOpen}
          items={state.restartItems}
          setAside={state.restartSetAside}
          queue={state.queue}
          canPrint={!steps.busy}
          onPrint={(saleId) => controller.payment.printSale(saleId)}
          onAcknowledge={() =>
            controller.update((current) => ({
              restartOpen: false,
              restartSetAside: null,
              // Settled items go with the acknowledgement; those still open stay in the header.
              restartItems: current.restartItems.filter(isRestartItemOpen),
            }))
          }
        />
        <RefusedSalesSheet
          copy={copy}
          open={controller.refused.open}
          sales={refusedSales(state.queue)}
          marking={controller.refused.marking}
          error={controller.refused.error}
          onHandled={(id) => void controller.refused.markHandled(id)}
          onClose={controller.refused.hide}
        />
        <LockOverlay
          copy={copy}
          open={state.locked}
          error={state.lockError}
          busy={steps.busy}
          onUnlock={(password) => void controller.unlockWorkspace(password)}
        />
      </div>
      {overlays}
    </WorkspaceStepsContext>
  );
}
