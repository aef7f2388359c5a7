export function LoginScreen() {
  return (
    <main data-testid="pos-login-screen" className="p-6">
      Вход
    </main>
  );
}
