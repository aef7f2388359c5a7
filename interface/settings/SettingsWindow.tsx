export function SettingsWindow() {
  return (
    <main data-testid="pos-settings-screen" className="p-6">
      Настройки
    </main>
  );
}
