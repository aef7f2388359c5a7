export function MainWindowGate() {
  return (
    <main data-testid="pos-main-screen" className="p-6">
      Касса
    </main>
  );
}
