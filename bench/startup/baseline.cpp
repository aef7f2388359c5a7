// The baseline for the start-up benchmark: the least a WebKitGTK program needs
// to show the interface bundle. One 560x720 window, one web view, the bundle's
// files read from disk and served under app://localhost/ (the page refers to
// its assets by absolute path, so file:// would not find them). Nothing else:
// the default web context, no security policy, no message channel.
//
//   startup-baseline [bundle-directory]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The same marks as the program's (see webview::startup_mark), for the probe.
void startup_mark(const char* what) {
  static const char* start = std::getenv("STARTUP_PROBE_START_NS");
  if (!start) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = (static_cast<double>(now.tv_sec) * 1e9 + now.tv_nsec - std::strtod(start, nullptr)) / 1e6;
  std::fprintf(stderr, "startup-mark %s %.1f\n", what, ms);
}

const char* bundle_directory = WEB_BUNDLE_DIR;

const char* media_type(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},    {".woff2", "font/woff2"},
      {".woff", "font/woff"},  {".json", "application/json"},
  };
  for (const auto& [extension, type] : types) {
    if (g_str_has_suffix(path.c_str(), extension)) return type;
  }
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path.back() == '/') path += "index.html";
  gchar* file = g_build_filename(bundle_directory, path.c_str(), nullptr);
  gchar* contents = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos || !g_file_get_contents(file, &contents, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), media_type(path));
    g_object_unref(stream);
  }
  g_free(file);
}

}  // namespace

int main(int argc, char** argv) {
  startup_mark("shell");
  gtk_init(&argc, &argv);
  startup_mark("gtk");
  if (argc > 1) bundle_directory = argv[1];

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) startup_mark("page-read");
                     if (event == WEBKIT_LOAD_FINISHED) startup_mark("page-loaded");
                   }), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  startup_mark("windows");
  gtk_main();
  return 0;
}
