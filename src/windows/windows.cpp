/*
 * Opens, focuses and closes the login, main and settings windows, each known by a fixed label. The
 * main and settings commands share one helper that reuses an existing window; login has its own
 * description because its size is fixed. The commands answer null and act on the application held
 * by the call.
 */
#include "windows/windows.hpp"

#include "lib/config.hpp"

namespace pos {

namespace {
constexpr webview::Size kMinimumSize{960, 640};
}

webview::WindowDescription login_window() {
  webview::WindowDescription window;
  window.label = "login";
  window.title = "Вход в кассу";
  window.size = {560, 720};
  window.resizable = false;
  window.center = true;
  return window;
}

void show_or_create_window(webview::Application& app, const std::string& label, const std::string& title,
                           double width, double height, bool maximized) {
  // An existing window keeps its state: title, size and `maximized` only count when it is created.
  if (app.has_window(label)) {
    app.show(label);
    app.focus(label);
    return;
  }
  webview::WindowDescription window;
  window.label = label;
  window.title = title;
  window.size = {width, height};
  window.min_size = kMinimumSize;
  window.center = true;
  window.maximized = maximized;
  app.create_window(window);
}

webview::Json open_main_window(webview::CommandCall& call) {
  show_or_create_window(*call.app, "main", kProductName, 1280, 800, true);
  // The calling window, such as login, is asked to close after main is shown; main calling this
  // itself stays open.
  if (call.window_label != "main") call.app->request_close(call.window_label);
  return nullptr;
}

webview::Json open_login_window(webview::CommandCall& call) {
  // Login is created before the others are asked to close. An existing login window is left as it
  // is, without being focused.
  if (!call.app->has_window("login")) call.app->create_window(login_window());
  for (const char* label : {"main", "settings"}) {
    if (call.app->has_window(label)) call.app->request_close(label);
  }
  return nullptr;
}

webview::Json open_settings_window(webview::CommandCall& call) {
  show_or_create_window(*call.app, "settings", "Настройки кассы", 860, 820, false);
  return nullptr;
}

webview::Json close_current_window(webview::CommandCall& call) {
  call.app->request_close(call.window_label);
  return nullptr;
}

}  // namespace pos
