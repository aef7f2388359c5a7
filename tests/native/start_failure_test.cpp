// What the cashier is told when the program cannot start: the language of
// the text, the window it is shown in, and standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/start_failure.hpp"

namespace {

// Sets (or, with null, unsets) environment variables for one test and puts
// them back after.
class Environment {
 public:
  // The change is process-wide, so it reaches whatever calls getenv while the object lives. An
  // empty string is not null: the variable is then set, with an empty value.
  Environment(std::map<std::string, const char*> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      // Copied before the setenv below, which may invalidate the pointer getenv returned. An unset
      // variable is kept as nullopt, so the destructor removes it rather than leaving it empty.
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
      if (value) setenv(name.c_str(), value, 1);
      else unsetenv(name.c_str());
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

constexpr auto kReason = "cannot open /home/kassa/.local/share/kz.vorn.pos/instance.lock: Read-only file system";

// The window's words in one language: the headline, what the cashier should
// do (the reason below it is the system's, often English) and the button.
struct Words {
  const char* text;
  const char* what_to_do;
  const char* close;
};

// Also the expected fallback: the cases below want it with no variable set, for "C.UTF-8" and for
// German.
const Words kRussian = {"Касса не запустилась.",
                        "Возможно, диск кассы заполнен или открыт только для чтения: позовите администратора.",
                        "Закрыть"};
const Words kKazakh = {"Касса іске қосылмады.",
                       "Кассаның дискі толып қалған немесе тек оқуға арналған болуы мүмкін: әкімшіні шақырыңыз.",
                       "Жабу"};
const Words kEnglish = {"The register did not start.",
                        "The register's disk may be full or read-only: call your administrator.", "Close"};

// The detail must be the advice, a blank line, then the reason unchanged. `named` tells which row
// of a table failed.
void expect_box(const webview::MessageBox& box, const Words& words, const std::string& named = "") {
  EXPECT_EQ(box.title, "Vorn Касса") << named;
  EXPECT_EQ(box.text, words.text) << named;
  EXPECT_EQ(box.detail, std::string(words.what_to_do) + "\n\n" + kReason) << named;
  EXPECT_EQ(box.close, words.close) << named;
}

TEST(StartFailure, SaysItInTheSystemsLanguage) {
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. With LC_MESSAGES "en_US.UTF-8" and LANG
  // "kk_KZ.UTF-8" the text is English; with LC_MESSAGES empty, LANG decides and it is Kazakh.
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const Words& words;
  } cases[] = {
      {nullptr, nullptr, nullptr, kRussian},
      {nullptr, nullptr, "C.UTF-8", kRussian},
      {nullptr, nullptr, "ru_RU.UTF-8", kRussian},
      {nullptr, nullptr, "de_DE.UTF-8", kRussian},
      {nullptr, nullptr, "kk_KZ.UTF-8", kKazakh},
      {nullptr, nullptr, "kk", kKazakh},
      {nullptr, nullptr, "en_US.UTF-8", kEnglish},
      {nullptr, nullptr, "en_GB", kEnglish},
      {nullptr, "kk_KZ.UTF-8", "en_US.UTF-8", kKazakh},
      {nullptr, "en_US.UTF-8", "kk_KZ.UTF-8", kEnglish},
      {nullptr, "", "kk_KZ.UTF-8", kKazakh},
      {"ru_RU.UTF-8", "en_US.UTF-8", "kk_KZ.UTF-8", kRussian},
  };
  for (const auto& test : cases) {
    // Needs a name: a temporary would restore the variables before the check. It is destroyed at
    // the end of each pass, so no row sees the values of the one before.
    const Environment environment({{"LC_ALL", test.lc_all}, {"LC_MESSAGES", test.lc_messages}, {"LANG", test.lang}});
    const std::string named = std::string("LC_ALL=") + (test.lc_all ? test.lc_all : "-") +
                              " LC_MESSAGES=" + (test.lc_messages ? test.lc_messages : "-") +
                              " LANG=" + (test.lang ? test.lang : "-");
    expect_box(pos::start_failure_message(pos::system_language(), kReason), test.words, named);
  }
}

TEST(StartFailure, IsWrittenToStandardErrorThenShownInTheWindow) {
  // The two variables that outrank LANG are unset, so the machine's own locale cannot change the
  // result.
  const Environment environment({{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "kk_KZ.UTF-8"}});
  std::vector<webview::MessageBox> shown;
  std::string written_before;
  testing::internal::CaptureStderr();
  pos::report_start_failure(kReason, [&](const webview::MessageBox& box) {
    // Ending the capture inside the callback proves the order: it holds only what was written
    // before the window was asked for.
    written_before = testing::internal::GetCapturedStderr();
    shown.push_back(box);
    return true;
  });
  // The line on standard error stays Russian although the window is Kazakh.
  EXPECT_EQ(written_before, std::string("касса не запустилась: ") + kReason + "\n");
  // Stops the test here if nothing was shown, since shown[0] is read next.
  ASSERT_EQ(shown.size(), 1u);
  expect_box(shown[0], kKazakh);
}

// Without a display the real window shows nothing and keeps no one waiting.
TEST(StartFailure, WithoutADisplayGoesToStandardErrorOnly) {
  const Environment environment({{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
  // Starts true so that the test also fails if the callback is never called.
  bool opened = true;
  testing::internal::CaptureStderr();
  pos::report_start_failure(kReason, [&](const webview::MessageBox& box) {
    opened = webview::show_message_box(box);
    return opened;
  });
  // Read after the report returns, so the exact match also rules out extra output once the window
  // has failed to open.
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(written, std::string("касса не запустилась: ") + kReason + "\n");
}

}  // namespace
