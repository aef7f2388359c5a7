/*
 * Carries an update from the manifest address to the started installer. The command overload reads
 * its argument and returns a job; the job builds an UpdateHost around the application and runs the
 * other overload, which checks, downloads, installs, flushes the stores and asks for the exit, in
 * that order. Errors from the check, download or install leave as exceptions, before anything is
 * flushed or ended.
 */
#include "updates/install.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include <plugins/store.hpp>
#include <plugins/updater.hpp>
#include <webview/application.hpp>

namespace pos {

namespace updater = plugins::updater;

webview::Json update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  webview::Json payload = webview::Json::object();
  payload["downloaded"] = downloaded;
  payload["total"] = total ? webview::Json(*total) : webview::Json(nullptr);
  return payload;
}

UpdateHost application_update_host(webview::Application& app) {
  UpdateHost host;
  host.updater = dynamic_cast<const updater::UpdaterPlugin*>(app.plugin("updater"));
  // The three lambdas hold the application by reference, so it must outlive the host.
  host.emit_progress = [&app](const webview::Json& progress) { app.emit("pos-update-progress", progress); };
  host.flush_stores = [&app] {
    // The cast gives null when the plugin is absent or of another type, and flushing is then
    // skipped.
    if (auto* store = dynamic_cast<plugins::StorePlugin*>(app.plugin("store"))) store->flush_all();
  };
  host.exit = [&app](int code) { app.exit(code); };
  return host;
}

BlockingJob install_update(webview::CommandCall& call) {
  auto manifest_url = call.arg<std::string>("manifestUrl");
  // The job runs after this function has returned, so it captures its own pointer and string and
  // nothing of `call`.
  return [app = call.app, manifest_url = std::move(manifest_url)]() -> webview::Json {
    return install_update(manifest_url, application_update_host(*app));
  };
}

bool install_update(const std::string& manifest_url, const UpdateHost& host) {
  const updater::Url address = updater::Url::parse(manifest_url);
  if (!host.updater) throw webview::Error("the updater is not available");
  updater::UpdaterBuilder builder = host.updater->builder();
  builder.endpoints({address});  // refuses anything but https, before any request
  const updater::Updater updater = builder.build();

  const std::optional<updater::Release> release = updater.check();
  if (!release) return false;

  std::uint64_t downloaded = 0;
  updater::Bytes file = updater.download(*release, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    // The callback gets the size of each piece, while the event carries the running sum: pieces of
    // 1000 and 500 report 1000, then 1500.
    downloaded += chunk;
    // A failed event costs one progress report, not the download.
    try {
      host.emit_progress(update_progress(downloaded, total));
    } catch (const std::exception& error) {
      spdlog::warn("the update progress could not be sent: {}", error.what());
    }
  });

  updater.install(std::move(file));
  // The installer runs on its own now. What the windows stored last (the
  // pending-install record among it) goes to disk before the program ends.
  spdlog::info("update {} started; the program ends", release->version);
  host.flush_stores();
  host.exit(0);
  return true;
}

}  // namespace pos
