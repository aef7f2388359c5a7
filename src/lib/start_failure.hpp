#pragma once
// What the cashier is told when the program cannot start.
#include <functional>
#include <string>
#include <string_view>

#include <webview/message_box.hpp>

namespace pos {

enum class Language { ru, kk, en };

// The language of a locale name ("kk_KZ.UTF-8"): Kazakh or English when it
// names one of them, else Russian.
Language language_of(std::string_view locale);

// The system's language, for text shown before the settings can be read:
// that of LC_ALL, LC_MESSAGES or LANG, the first one set; Russian when none is.
Language system_language();

// The window that says the till did not start, in `language`, under the
// program's name: below it what the cashier should do, then the reason.
webview::MessageBox start_failure_message(Language language, const std::string& reason);

// Where a start failure is shown besides standard error: a window the cashier
// reads (false when there is no display), or nothing at all.
using FailureWindow = std::function<bool(const webview::MessageBox&)>;

// Writes "касса не запустилась: <reason>" to standard error, then shows the
// failure in `window`, when given, in the system's language, and returns once
// the cashier has closed it.
void report_start_failure(const std::string& reason, const FailureWindow& window);

}  // namespace pos
