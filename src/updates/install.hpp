#pragma once
// install_update: checks the manifest at `manifestUrl`, downloads the release
// it names with a "pos-update-progress" event per received piece, verifies the
// signature, starts the installer, and ends the program.
#include <cstdint>
#include <functional>
#include <optional>

#include <webview/command.hpp>

namespace plugins::updater {
class UpdaterPlugin;
}

namespace pos {

using BlockingJob = std::function<webview::Json()>;

// What installing needs of the running program.
struct UpdateHost {
  const plugins::updater::UpdaterPlugin* updater = nullptr;
  std::function<void(const webview::Json& progress)> emit_progress;  // to every window
  std::function<void()> flush_stores;                                // every store to disk
  std::function<void(int code)> exit;                                // ends the program
};

// The running application as the host.
UpdateHost application_update_host(webview::Application& app);

// Reads the arguments; the job it answers does the rest on the pool for
// blocking work.
BlockingJob install_update(webview::CommandCall& call);

// Steps 2 onwards of the command, for `manifest_url`: false when there is
// nothing newer; true once the installer has started and the program's end
// has been asked for.
bool install_update(const std::string& manifest_url, const UpdateHost& host);

// The progress event's payload: {"downloaded":N,"total":M or null}.
webview::Json update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace pos
