#pragma once
// The logger: records at the configured level and above go to standard output
// and to a size-limited file in the per-user log directory. It becomes the
// default logger, so the shell and every plugin write through it.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/common.h>
#include <webview/plugin.hpp>

namespace spdlog {
class logger;
}

namespace plugins {

class LogPlugin final : public webview::Plugin {
 public:
  static constexpr std::size_t kDefaultMaxFileSize = 40000;

  LogPlugin(spdlog::level::level_enum level = spdlog::level::info, std::size_t max_file_size = kDefaultMaxFileSize);
  // Starts logging into `directory` at once (tests); setup() then changes nothing.
  void open(const std::filesystem::path& directory, const std::string& file_name);

  std::string_view name() const override { return "log"; }
  void setup(webview::Application& app) override;
  bool handle(webview::CommandCall& call) override;
  void shutdown() override;

  std::filesystem::path file() const { return file_; }

 private:
  spdlog::level::level_enum level_;
  std::size_t max_file_size_;
  std::filesystem::path file_;
  std::shared_ptr<spdlog::logger> logger_;
};

std::unique_ptr<webview::Plugin> make_log_plugin(spdlog::level::level_enum level);

}  // namespace plugins
