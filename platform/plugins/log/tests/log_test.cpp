/*
 * Logs through spdlog's free functions and reads the files back to check level filtering, rotation
 * and the cutting of oversized records. open() makes the plugin's logger the default one, so it
 * has to come before the first record. Each test works in a temporary directory named after the
 * process id and clears it before and after use.
 */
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

  // Each message has at least 49 bytes, so 3000 of them come to more than 147,000 bytes against a
  // limit of 40,000 and force several rotations.
  for (int i = 0; i < 3000; ++i) spdlog::info("record {} {}", i, std::string(40, 'x'));
  // Info records do not trigger a flush, only warnings and above do, so the file is sure to be
  // current only after this.
  spdlog::default_logger()->flush();
  EXPECT_LE(std::filesystem::file_size(plugin.file()), plugins::LogPlugin::kDefaultMaxFileSize);
  EXPECT_NE(read(plugin.file()).find("record 2999"), std::string::npos);
  plugin.shutdown();
  std::filesystem::remove_all(dir);
}

// A record larger than the whole limit keeps what fits of its message, cut on
// a character boundary, and neither file grows past the limit.
TEST(LogPlugin, CutsARecordLargerThanTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("log-cut-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  plugins::LogPlugin plugin;
  plugin.open(dir, "app.log");
  const auto limit = plugins::LogPlugin::kDefaultMaxFileSize;
  const auto previous = dir / "app.1.log";

  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"100 KB of Latin letters", std::string(100'000, 'a')},
      {"100 KB of Cyrillic letters", [] {
         std::string text;
         while (text.size() < 100'000) text += "ж";
         return text;
       }()},
      {"two bytes over the limit", std::string(limit + 2, 'b')},
  };
  for (const auto& c : cases) {
    spdlog::info("{}", c.message);
    // The cut record leaves no room for this one, so the sink rotates: the large record moves to
    // app.1.log and this one starts a new app.log.
    spdlog::info("after the large one");
    spdlog::default_logger()->flush();
    EXPECT_LE(std::filesystem::file_size(plugin.file()), limit) << c.what;
    EXPECT_LE(std::filesystem::file_size(previous), limit) << c.what;
    const std::string cut = read(previous);  // the large record filled a file of its own
    EXPECT_TRUE(cut.ends_with("\u2026\n")) << c.what;
    EXPECT_GT(cut.size(), limit - 100) << c.what;
    // The formatter puts its own prefix before the message, so the message is located by its first
    // 1000 bytes.
    const auto start = cut.find(c.message.substr(0, 1000));
    ASSERT_NE(start, std::string::npos) << c.what;
    // Drops the last four bytes, three for "…" and one for the newline, to leave only the kept
    // part of the message.
    const std::string kept = cut.substr(start, cut.size() - start - std::string_view("\u2026\n").size());
    EXPECT_TRUE(c.message.starts_with(kept)) << c.what;
    EXPECT_EQ(kept.size() % std::string_view(c.message.substr(0, 1)).size(), 0u) << c.what;
    EXPECT_NE(read(plugin.file()).find("after the large one"), std::string::npos) << c.what;
  }
  plugin.shutdown();
  std::filesystem::remove_all(dir);
}

}  // namespace
