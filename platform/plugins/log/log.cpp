#include "plugins/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

#include <webview/application.hpp>

namespace plugins {

namespace {

// The rotating file, with records cut to fit: the rotating sink starts a new
// file before a record that would not fit, but writes a record larger than
// the whole limit as it is. Such a record keeps what fits of its message and
// ends with "…", so the file never grows past its limit.
class LimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LimitedFileSink(const std::string& file, std::size_t max_size)
      : file_(std::make_unique<spdlog::sinks::rotating_file_sink_st>(file, max_size, 1)), max_size_(max_size) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (formatted.size() <= max_size_) return file_->log(msg);
    static constexpr std::string_view kCut = "\u2026";
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    const std::size_t frame = formatted.size() - payload.size() + kCut.size();
    if (frame > max_size_) return;  // not even the record's frame fits
    std::size_t keep = max_size_ - frame;
    // Never in the middle of a UTF-8 character.
    while (keep > 0 && (static_cast<unsigned char>(payload[keep]) & 0xC0) == 0x80) --keep;
    const std::string cut = std::string(payload.substr(0, keep)) + std::string(kCut);
    spdlog::details::log_msg shorter = msg;
    shorter.payload = spdlog::string_view_t(cut.data(), cut.size());
    file_->log(shorter);
  }
  void flush_() override { file_->flush(); }
  void set_pattern_(const std::string& pattern) override {
    base_sink::set_pattern_(pattern);
    file_->set_pattern(pattern);
  }
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
    file_->set_formatter(formatter->clone());
    base_sink::set_formatter_(std::move(formatter));
  }

 private:
  std::unique_ptr<spdlog::sinks::rotating_file_sink_st> file_;  // used under this sink's mutex
  std::size_t max_size_;
};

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
  auto file = std::make_shared<LimitedFileSink>(file_.string(), max_file_size_);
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
