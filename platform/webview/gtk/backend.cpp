// The web-view backend on GTK 3 and WebKitGTK: windows, the app:// scheme,
// the script message channel, and the GLib main loop.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webview/backend.hpp"

namespace webview {

namespace {

constexpr auto kScheme = "app";
constexpr auto kOrigin = "app://localhost/";
constexpr auto kChannel = "shell";

// Top-level documents load only from the application's origin, whatever asks
// for them (a link, a form, a script, a dropped link), and the check runs in
// the web process before any request leaves. Frames are the security policy's matter.
constexpr std::string_view kNavigationRules = R"([
  {"trigger": {"url-filter": ".*", "resource-type": ["top-document"]}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^app://localhost/", "resource-type": ["top-document"]},
   "action": {"type": "ignore-previous-rules"}}
])";

// Navigations that never reach a network request, refused in any frame.
bool refused_scheme(const char* uri) {
  if (!uri) return true;
  if (std::strcmp(uri, "about:srcdoc") == 0) return false;
  for (const char* scheme : {"app:", "http:", "https:"}) {
    if (g_ascii_strncasecmp(uri, scheme, std::strlen(scheme)) == 0) return false;
  }
  return true;
}

// A window whose page never says it has drawn its first screen is shown
// anyway after this long.
constexpr guint kRevealDeadlineMs = 3000;

// How often a window being closed looks again whether its dialogs are gone.
constexpr guint kDialogGoneMs = 20;

// Accelerated compositing pays off only with a GPU: where rendering is done in
// software (no DRM render node this process may open) it costs the first
// frame most of a second and tens of MiB, and the page is drawn without it.
WebKitHardwareAccelerationPolicy acceleration_policy() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  bool gpu = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    const std::string path = std::string("/dev/dri/") + name;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      gpu = true;
      break;
    }
  }
  g_dir_close(dir);
  return gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// "#rrggbb" only.
std::optional<GdkRGBA> page_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!g_ascii_isxdigit(text[i])) return std::nullopt;
  }
  const auto channel = [&](size_t at) { return (g_ascii_xdigit_value(text[at]) * 16 + g_ascii_xdigit_value(text[at + 1])) / 255.0; };
  return GdkRGBA{channel(1), channel(3), channel(5), 1.0};
}

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

std::string data_directory(const char* base, const Context& context, const char* leaf) {
  gchar* path = g_build_filename(base, context.identity.identifier.c_str(), leaf, nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

class GtkBackend;

class GtkWebWindow final : public BackendWindow {
 public:
  GtkWebWindow(GtkBackend& backend, const WindowDescription& description, const std::string& bootstrap);
  ~GtkWebWindow() override;

  void show() override { reveal(""); }
  void focus() override {
    reveal("");
    gtk_window_present(GTK_WINDOW(window_));
  }
  void reveal(const std::string& background) override;
  void request_close() override;
  bool owns(GdkWindow* window) const { return window_ && gtk_widget_get_window(window_) == window; }
  void evaluate(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  WebKitWebView* view() const { return view_; }
  bool claimed_by_automation = false;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_reveal_deadline(gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_close(gpointer self);
  std::vector<GtkDialog*> open_dialogs() const;

  GtkBackend& backend_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // null once GTK has destroyed it
  WebKitWebView* view_ = nullptr;
  bool revealed_ = false;
  guint reveal_deadline_ = 0;
  guint close_source_ = 0;  // a close asked for and not yet done
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(bool automation) : automation_(automation) {}
  ~GtkBackend() override {
    restore_signals();
    if (handling_events_) {
      gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    }
    std::lock_guard lock(wake_mutex_);
    if (wake_source_) g_source_remove(wake_source_);
  }

  void init(const Context& context, BackendHost& host) override {
    host_ = &host;
    // WebDriver's screenshots wait for a composited frame, which a page drawn
    // without compositing may never give while it animates: the test build
    // keeps compositing.
    acceleration_ = automation_ ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : acceleration_policy();
    // Without compositing the engine need not set up OpenGL at all, in this
    // process or in its web processes (which inherit the variable): set
    // before anything else starts, unless the user has chosen already.
    if (acceleration_ == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
      g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    }
    if (!gtk_init_check(nullptr, nullptr)) throw Error("cannot open the display");
    startup_mark("gtk");
    gdk_event_handler_set(&GtkBackend::on_event, this, nullptr);
    handling_events_ = true;
    g_set_application_name(context.identity.product_name.c_str());
    identifier_ = context.identity.identifier;
    if (!context.window_icon.rgba.empty()) icon_.reset(make_icon(context.window_icon));

    // Compiled before the web context exists: the compile turns the main loop,
    // and nothing (an automation session among it) may be served before the
    // first window is built.
    navigation_rules_.reset(compile_navigation_rules(data_directory(g_get_user_cache_dir(), context, "rules")));

    const std::string data = data_directory(g_get_user_data_dir(), context, "webview");
    const std::string cache = data_directory(g_get_user_cache_dir(), context, "webview");
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
        cache.c_str(), nullptr)));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));

    webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, &GtkBackend::on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&GtkBackend::on_automation), this);
    }
    for (int signal : {SIGTERM, SIGINT}) {
      signal_sources_.push_back(g_unix_signal_add(signal, &GtkBackend::on_terminate, this));
    }
  }

  std::unique_ptr<BackendWindow> create_window(const WindowDescription& description,
                                               const std::string& bootstrap) override {
    auto window = std::make_unique<GtkWebWindow>(*this, description, bootstrap);
    windows_.push_back(window.get());
    return window;
  }

  void run() override { gtk_main(); }
  void quit() override { gtk_main_quit(); }
  void wake() override {
    std::lock_guard lock(wake_mutex_);
    // At the priority of the window system's and the web view's own messages:
    // an idle source would wait behind every redraw and layout, which shows as
    // a long tail on command replies.
    if (!wake_source_) wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::on_wake, this, nullptr);
  }
  void restore_signals() override {
    // Removing the last source of a signal gives it back its default action.
    for (guint id : signal_sources_) g_source_remove(id);
    signal_sources_.clear();
  }

  WebKitWebContext* web_context() const { return web_context_.get(); }
  WebKitHardwareAccelerationPolicy acceleration() const { return acceleration_; }
  WebKitUserContentFilter* navigation_rules() const { return navigation_rules_.get(); }
  BackendHost& host() const { return *host_; }
  bool automation() const { return automation_; }

  // The test build never opens a print dialog: each print request of a page is
  // recorded as a PDF of what would be printed, print-<n>.pdf in the folder
  // "prints" of the program's state directory, and in the log.
  void record_print(const std::string& label, WebKitPrintOperation* operation) {
    const std::string folder = std::string(g_get_user_state_dir()) + "/" + identifier_ + "/prints";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string file = folder + "/print-" + std::to_string(++prints_) + ".pdf";
    spdlog::info("print requested in the window `{}`: recorded as {}", label, file);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // Held until the engine has written the file.
    g_object_ref(operation);
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                       spdlog::warn("recording a print failed: {}", error ? error->message : "");
                     }),
                     nullptr);
    g_signal_connect(operation, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
    webkit_print_operation_print(operation);
  }
  GdkPixbuf* icon() const { return icon_.get(); }
  void forget(GtkWebWindow* window) { std::erase(windows_, window); }

 private:
  static GdkPixbuf* make_icon(const Icon& icon) {
    if (!icon.well_formed()) throw Error("the window icon is not a complete RGBA image");
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }

  static gboolean on_wake(gpointer self) {
    auto& backend = *static_cast<GtkBackend*>(self);
    {
      std::lock_guard lock(backend.wake_mutex_);
      backend.wake_source_ = 0;
    }
    backend.host_->drain();
    return G_SOURCE_REMOVE;
  }

  static WebKitUserContentFilter* compile_navigation_rules(const std::string& directory) {
    struct Compiled {
      GMainLoop* loop;
      WebKitUserContentFilter* filter = nullptr;
      GError* error = nullptr;
    } compiled{g_main_loop_new(nullptr, FALSE)};
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(directory.c_str());
    GBytes* source = g_bytes_new_static(kNavigationRules.data(), kNavigationRules.size());
    webkit_user_content_filter_store_save(
        store, "navigation", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          auto& done = *static_cast<Compiled*>(data);
          done.filter =
              webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &done.error);
          g_main_loop_quit(done.loop);
        },
        &compiled);
    g_main_loop_run(compiled.loop);
    g_main_loop_unref(compiled.loop);
    g_bytes_unref(source);
    g_object_unref(store);
    if (!compiled.filter) {
      std::string reason = compiled.error ? compiled.error->message : "unknown";
      if (compiled.error) g_error_free(compiled.error);
      throw Error("the navigation rules could not be compiled: " + reason);
    }
    return compiled.filter;
  }

  // The window system's close request for one of the program's windows (its
  // close button) takes the window's own road, which closes its dialogs
  // first; GTK alone would drop it while a modal dialog is open.
  static void on_event(GdkEvent* event, gpointer self) {
    if (event->type == GDK_DELETE) {
      for (GtkWebWindow* window : static_cast<GtkBackend*>(self)->windows_) {
        if (window->owns(event->any.window)) return window->request_close();
      }
    }
    gtk_main_do_event(event);
  }

  static gboolean on_terminate(gpointer self) {
    static_cast<GtkBackend*>(self)->host_->terminate();
    return G_SOURCE_CONTINUE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto& backend = *static_cast<GtkBackend*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<AssetResponse> asset;
    try {
      asset = backend.host_->serve(path ? path : "/");
    } catch (const std::exception&) {
      asset.reset();
    }
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gsize size = asset->body.size();
    GBytes* bytes = g_bytes_new(asset->body.data(), size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : asset->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_get_application_name());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_web_view), self);
  }

  // The session asks for a browsing context: hand it a window the program
  // built and has not handed out yet (the first window of the run).
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    for (GtkWebWindow* window : static_cast<GtkBackend*>(self)->windows_) {
      if (!window->claimed_by_automation) {
        window->claimed_by_automation = true;
        return window->view();
      }
    }
    return nullptr;
  }

  struct FilterDeleter {
    void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
  };

  bool automation_;
  bool handling_events_ = false;
  std::string identifier_;  // names the program's state directory
  unsigned prints_ = 0;
  WebKitHardwareAccelerationPolicy acceleration_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  BackendHost* host_ = nullptr;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<WebKitUserContentFilter, FilterDeleter> navigation_rules_;
  std::mutex wake_mutex_;
  guint wake_source_ = 0;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<GtkWebWindow*> windows_;
  std::vector<guint> signal_sources_;
};

GtkWebWindow::GtkWebWindow(GtkBackend& backend, const WindowDescription& description, const std::string& bootstrap)
    : backend_(backend), label_(description.label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const origins[] = {"app://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, origins, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_add_filter(content, backend.navigation_rules());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::shell", G_CALLBACK(&GtkWebWindow::on_message),
                   this);
  if (backend.automation()) {
    // A page controlled by automation may not print (the engine ignores
    // window.print()), so the test build hands the page's print request to
    // the recorder through a channel of its own.
    WebKitUserScript* print = webkit_user_script_new(
        "window.print = function print() { window.webkit.messageHandlers.shellPrint.postMessage(null); };",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, origins, nullptr);
    webkit_user_content_manager_add_script(content, print);
    webkit_user_script_unref(print);
    webkit_user_content_manager_register_script_message_handler(content, "shellPrint");
    g_signal_connect(content, "script-message-received::shellPrint",
                     G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer self) {
                       auto* window = static_cast<GtkWebWindow*>(self);
                       GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(window->view_));
                       window->backend_.record_print(window->label_, operation.get());
                     }),
                     this);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       backend.automation() ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_), backend.acceleration());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), nullptr);
  g_signal_connect(view_, "print", G_CALLBACK(&GtkWebWindow::on_print), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebWindow::on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebWindow::on_script_dialog), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, description.title.c_str());
  if (GdkPixbuf* icon = backend.icon()) gtk_window_set_icon(window, icon);
  const int width = static_cast<int>(description.size.width);
  const int height = static_cast<int>(description.size.height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, description.resizable);
  // A window the user cannot resize takes its size from its content.
  if (!description.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  if (description.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(description.min_size->width);
    hints.min_height = static_cast<int>(description.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (description.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (description.maximized) gtk_window_maximize(window);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);

  webkit_web_view_load_uri(view_, (std::string(kOrigin) + description.page).c_str());
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) startup_mark("page-read");
                     if (event == WEBKIT_LOAD_FINISHED) startup_mark("page-loaded");
                   }), nullptr);
  // Built hidden: the window appears with its page already drawn (reveal),
  // never as an empty frame first. The view gets the window's size now, so the
  // page lays itself out for it while hidden.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  GtkAllocation allocation{0, 0, width, height};
  gtk_widget_size_allocate(GTK_WIDGET(view_), &allocation);
  reveal_deadline_ = g_timeout_add(kRevealDeadlineMs, &GtkWebWindow::on_reveal_deadline, this);
}

void GtkWebWindow::reveal(const std::string& background) {
  if (!window_) return;
  if (const auto colour = page_colour(background)) webkit_web_view_set_background_color(view_, &*colour);
  if (revealed_) return;
  revealed_ = true;
  startup_mark("window-shown");
  if (reveal_deadline_) g_source_remove(reveal_deadline_);
  reveal_deadline_ = 0;
  gtk_widget_show(window_);
}

gboolean GtkWebWindow::on_reveal_deadline(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->reveal_deadline_ = 0;
  spdlog::warn("the page of the window `{}` has not drawn its first screen in time; showing the window", window->label_);
  window->reveal("");
  return G_SOURCE_REMOVE;
}

// The page's process ended under the window (it crashed, outgrew its memory
// or was ended): the log says so, since the window alone shows only an empty page.
void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                         : "it was ended";
  spdlog::error("the page of the window `{}` has ended: {}", window->label_, why);
  window->reveal("");
}

namespace {

// A script dialog of a page waiting for the user's answer.
struct PendingDialog {
  WebKitScriptDialog* dialog;  // null once answered
  GtkWidget* entry;            // a prompt's text field
};

void answer_script_dialog(PendingDialog& pending, bool accepted) {
  if (!pending.dialog) return;
  switch (webkit_script_dialog_get_dialog_type(pending.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending.dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted) webkit_script_dialog_prompt_set_text(pending.dialog, gtk_entry_get_text(GTK_ENTRY(pending.entry)));
      break;
    default:
      break;
  }
  webkit_script_dialog_close(pending.dialog);
  webkit_script_dialog_unref(pending.dialog);
  pending.dialog = nullptr;
}

}  // namespace

// alert(), confirm() and prompt() of the program's pages are the program's own
// dialogs: titled with the window's title, modal to it, their buttons in the
// system's language (the toolkit's own translations).
gboolean GtkWebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->window_) return FALSE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window->window_),
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(GTK_WINDOW(window->window_)));
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  auto* pending = new PendingDialog{webkit_script_dialog_ref(dialog), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), pending->entry);
    gtk_widget_show(pending->entry);
  }
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, int response, gpointer data) {
                     answer_script_dialog(*static_cast<PendingDialog*>(data), response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }), pending);
  // Closed with its window, unanswered: the page hears "cancel".
  g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* pending = static_cast<PendingDialog*>(data);
                     answer_script_dialog(*pending, false);
                     delete pending;
                   }), pending);
  window->reveal("");
  gtk_widget_show(box);
  return TRUE;
}

GtkWebWindow::~GtkWebWindow() {
  backend_.forget(this);
  if (reveal_deadline_) g_source_remove(reveal_deadline_);
  if (close_source_) g_source_remove(close_source_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// A close asked for by the program (a command, SIGTERM or SIGINT) or by the
// user (the window's close button): the window's dialogs are closed first (a
// script dialog answers "cancel", the print dialog is cancelled), then the
// window. GTK would drop the window's own close request while a modal dialog
// is open, and the print dialog runs the engine's print request in a loop of
// its own, which has to end before the view goes.
void GtkWebWindow::request_close() {
  if (!window_ || close_source_) return;
  // Done from the loop, never from inside the caller's own callback.
  close_source_ = g_idle_add(&GtkWebWindow::on_close, this);
}

gboolean GtkWebWindow::on_close(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->close_source_ = 0;
  if (!window->window_) return G_SOURCE_REMOVE;
  // Held while they are answered: closing one may take another with it.
  const std::vector<GtkDialog*> dialogs = window->open_dialogs();
  for (GtkDialog* dialog : dialogs) g_object_ref(dialog);
  for (GtkDialog* dialog : dialogs) {
    if (!gtk_widget_in_destruction(GTK_WIDGET(dialog)) && gtk_widget_get_visible(GTK_WIDGET(dialog))) {
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    }
  }
  for (GtkDialog* dialog : dialogs) g_object_unref(dialog);
  if (window->open_dialogs().empty()) {
    gtk_widget_destroy(window->window_);  // deletes `window`
    return G_SOURCE_REMOVE;
  }
  // A dialog run in a loop of its own (the print dialog) goes once that loop
  // has returned: the window is closed on a later turn.
  window->close_source_ = g_timeout_add(kDialogGoneMs, &GtkWebWindow::on_close, window);
  return G_SOURCE_REMOVE;
}

// The dialogs over the window, innermost first: every dialog shown whose chain
// of transient parents leads to it.
std::vector<GtkDialog*> GtkWebWindow::open_dialogs() const {
  std::vector<std::pair<int, GtkDialog*>> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* candidate = GTK_WINDOW(item->data);
    if (!GTK_IS_DIALOG(candidate) || !gtk_widget_get_visible(GTK_WIDGET(candidate))) continue;
    int depth = 0;
    for (GtkWindow* parent = gtk_window_get_transient_for(candidate); parent && depth < 64;
         parent = gtk_window_get_transient_for(parent)) {
      ++depth;
      if (GTK_WIDGET(parent) == window_) {
        found.emplace_back(depth, GTK_DIALOG(candidate));
        break;
      }
    }
  }
  g_list_free(toplevels);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<GtkDialog*> dialogs;
  for (const auto& [depth, dialog] : found) dialogs.push_back(dialog);
  return dialogs;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->window_ = nullptr;
  window->backend_.host().closed(window->label_);  // deletes `window`
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {  // windows open only through the shell
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!refused_scheme(uri)) return FALSE;
  spdlog::warn("navigation to {} refused", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A refused navigation leaves the page as it was, with no error page. A page
// that failed to load never says it is drawn: its window is shown at once.
// A page's print request (window.print()): the engine's own print dialog for
// the page over its window; the test build records the request instead.
gboolean GtkWebWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->backend_.automation()) {
    webkit_print_operation_run_dialog(operation, window->window_ ? GTK_WINDOW(window->window_) : nullptr);
    return TRUE;
  }
  window->backend_.record_print(window->label_, operation);
  return TRUE;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                      gpointer self) {
  if (!error || error->domain != WEBKIT_POLICY_ERROR) {
    static_cast<GtkWebWindow*>(self)->reveal("");
    return FALSE;
  }
  spdlog::warn("navigation to {} refused: {}", uri ? uri : "(none)", error->message);
  return TRUE;
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // Only the program's own pages may call commands.
  const char* uri = webkit_web_view_get_uri(window->view_);
  if (!uri || !g_str_has_prefix(uri, kOrigin)) {
    webkit_script_message_reply_return_error_message(reply, "commands are only available to the application");
    return TRUE;
  }
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("");
  std::string message(text);
  g_free(text);

  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  std::shared_ptr<Pending> pending(new Pending{webkit_script_message_reply_ref(reply),
                                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  window->backend_.host().message(window->label_, message, [pending](const std::string& envelope) {
    JSCValue* answer = jsc_value_new_string(pending->context, envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
  });
  return TRUE;
}

}  // namespace

void startup_mark(const char* what) {
  static const char* start = std::getenv("STARTUP_PROBE_START_NS");
  if (!start) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = (static_cast<double>(now.tv_sec) * 1e9 + now.tv_nsec - std::strtod(start, nullptr)) / 1e6;
  std::fprintf(stderr, "startup-mark %s %.1f\n", what, ms);
}

std::unique_ptr<Backend> make_backend(bool automation) { return std::make_unique<GtkBackend>(automation); }

}  // namespace webview
