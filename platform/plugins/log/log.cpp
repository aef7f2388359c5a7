#include "plugins/log.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <webview/application.hpp>

namespace plugins {

namespace {

// A page's level: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
spdlog::level::level_enum page_level(const webview::Json& value) {
  switch (value.is_number_integer() ? value.get<int>() : 3) {
    case 1: return spdlog::level::trace;
    case 2: return spdlog::level::debug;
    case 4: return spdlog::level::warn;
    case 5: return spdlog::level::err;
    default: return spdlog::level::info;
  }
}

}  // namespace

LogPlugin::LogPlugin(spdlog::level::level_enum level, std::size_t max_file_size)
    : level_(level), max_file_size_(max_file_size) {}

void LogPlugin::open(const std::filesystem::path& directory, const std::string& file_name) {
  std::filesystem::create_directories(directory);
  file_ = directory / file_name;
  // One previous file is kept; the current one never grows past the limit.
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file_.string(), max_file_size_, 1);
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  logger_ = std::make_shared<spdlog::logger>("shell", spdlog::sinks_init_list{out, file});
  logger_->set_level(level_);
  logger_->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger_);
}

void LogPlugin::setup(webview::Application& app) {
  if (logger_) return;
  try {
    open(app.log_dir(), app.context().identity.identifier + ".log");
  } catch (const std::exception& error) {
    // No log file is no reason not to start: standard output still gets the records.
    spdlog::set_level(level_);
    spdlog::warn("log file unavailable: {}", error.what());
  }
}

bool LogPlugin::handle(webview::CommandCall& call) {
  if (call.name != "log") return false;
  const auto message = call.args.value("message", std::string());
  spdlog::log(page_level(call.args.value("level", webview::Json(3))), "{}", message);
  call.reply.resolve(nullptr);
  return true;
}

void LogPlugin::shutdown() {
  if (logger_) logger_->flush();
}

std::unique_ptr<webview::Plugin> make_log_plugin(spdlog::level::level_enum level) {
  return std::make_unique<LogPlugin>(level);
}

}  // namespace plugins
