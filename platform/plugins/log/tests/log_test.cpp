#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/log.hpp"

namespace {

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogPlugin, KeepsInfoAndAboveInAFileThatNeverOutgrowsItsLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  plugins::LogPlugin plugin;
  plugin.open(dir, "app.log");

  spdlog::debug("a debug record");
  spdlog::trace("a trace record");
  spdlog::info("an info record");
  spdlog::warn("a warning");
  spdlog::default_logger()->flush();
  const std::string first = read(plugin.file());
  EXPECT_EQ(first.find("debug record"), std::string::npos);
  EXPECT_EQ(first.find("trace record"), std::string::npos);
  EXPECT_NE(first.find("an info record"), std::string::npos);
  EXPECT_NE(first.find("a warning"), std::string::npos);

  for (int i = 0; i < 3000; ++i) spdlog::info("record {} {}", i, std::string(40, 'x'));
  spdlog::default_logger()->flush();
  EXPECT_LE(std::filesystem::file_size(plugin.file()), plugins::LogPlugin::kDefaultMaxFileSize);
  EXPECT_NE(read(plugin.file()).find("record 2999"), std::string::npos);
  plugin.shutdown();
  std::filesystem::remove_all(dir);
}

}  // namespace
