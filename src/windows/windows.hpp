#pragma once
// The three windows and the commands that open and close them.
#include <string>

#include <webview/application.hpp>

namespace pos {

webview::WindowDescription login_window();

// Shows and focuses the window `label`, or builds it (centred, at least 960 x 640).
void show_or_create_window(webview::Application& app, const std::string& label, const std::string& title,
                           double width, double height, bool maximized);

webview::Json open_main_window(webview::CommandCall& call);
webview::Json open_login_window(webview::CommandCall& call);
webview::Json open_settings_window(webview::CommandCall& call);
webview::Json close_current_window(webview::CommandCall& call);

}  // namespace pos
