#include "lib/config.hpp"

#include "windows/windows.hpp"

namespace pos {

namespace {

// Sent with every page; the shell adds script-src with the script hashes. The
// page talks to the native side through the script message channel, so no
// network origin is needed for it.
constexpr auto kSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https: http:; "
    "font-src 'self' data:; connect-src 'self' ipc:";

webview::Capability capability() {
  webview::Capability capability;
  capability.windows = {"login", "main", "settings"};
  const std::pair<const char*, std::vector<const char*>> grants[] = {
      {"app", {"version", "name", "shell_version", "identifier", "bundle_type", "page_ready"}},
      {"http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}},
      {"store",
       {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save", "set_aside"}},
      {"os", {"platform", "arch", "family", "os_type", "version", "locale", "exe_extension", "hostname"}},
      {"process", {"exit", "restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"log", {"log"}},
  };
  for (const auto& [plugin, commands] : grants) {
    for (const char* command : commands) capability.permissions.push_back(std::string(plugin) + "|" + command);
  }
  return capability;
}

nlohmann::json plugin_settings() {
  return {
      {"http",
       {{"scope",
         {{{"url", "https://**"}},
          {{"url", "http://localhost:*"}},
          {{"url", "http://127.0.0.1:*"}},
          {{"url", "http://*.test"}},
          {{"url", "http://*.test/**"}}}}}},
      {"updater",
       {{"endpoints", {"https://cloud.vorn.kz/api/v1/pos-app/updates/latest.json"}},
        // The project's release key (minisign public key B5065729C247B5DD), as
        // base64 of its whole public key file.
        {"pubkey",
         "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjUwNjU3MjlDMjQ3QjVERApSV1RkdFVmQ0tWY0d0Vlo1OE53VXlrRDN4"
         "cXJCWWFBenlYTGMxdHJCSVRDUnVTVmJiTTIvUC91Vwo="},
        {"windows", {{"installMode", "passive"}}}}},
      {"log", {{"level", "info"}, {"maxFileSize", 40000}}},
  };
}

}  // namespace

webview::Context build_context() {
  webview::Context context;
  context.identity = {kProductName, kVersion, kIdentifier};
  context.windows = {login_window()};
  context.security_policy = kSecurityPolicy;
  context.capability = capability();
  context.plugins = plugin_settings();
  context.window_icon = pos_window_icon();
  context.assets = &pos_embedded_assets();
  return context;
}

}  // namespace pos
