#pragma once
// A key-value store of JSON files for pages. Each store is one file in the
// per-user data directory holding a JSON object; the program keeps one content
// per file, so every window that loads the same file works on the same values.
// Changes are written atomically, some time after the last change (auto-save),
// on request, and when the program ends. A write that fails is logged and
// tried again, at growing intervals, until one succeeds; the content stays
// unsaved meanwhile.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <webview/plugin.hpp>

namespace plugins {

// The largest store file that is read or written. The biggest store, the copy
// of the offline queue, holds a few kilobytes per sale: a long offline day of
// thousands of sales stays far below. A larger file found at load is moved
// aside unread, as an unreadable one is.
inline constexpr std::uintmax_t kMaxStoreFileBytes = 64 * 1024 * 1024;

class StorePlugin final : public webview::Plugin {
 public:
  // Files go to the application's data directory, known at setup().
  StorePlugin();
  // Files go to `directory` (tests); setup() then changes nothing.
  explicit StorePlugin(std::filesystem::path directory, std::uintmax_t max_file_bytes = kMaxStoreFileBytes);
  ~StorePlugin() override;

  std::string_view name() const override { return "store"; }
  void setup(webview::Application& app) override;
  bool handle(webview::CommandCall& call) override;
  // Finishes queued work and writes every store with unsaved changes.
  void shutdown() override;

  // Writes every store with unsaved changes now, from any thread; returns
  // once they are on disk (failures are logged).
  void flush_all();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::unique_ptr<webview::Plugin> make_store_plugin();

}  // namespace plugins
