/*
 * Builds the message for a failed start and reports it, on standard error first and then through
 * the window callback when there is one. The language comes from the locale variables in the
 * environment, and whatever they do not settle ends in Russian.
 */
#include "lib/start_failure.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/config.hpp"

namespace pos {

namespace {

struct Words {
  const char* text;
  // What the cashier does about it: the reason below is the system's own
  // words, often in English.
  const char* what_to_do;
  const char* close;
};

Words words(Language language) {
  switch (language) {
    case Language::kk:
      return {"Касса іске қосылмады.",
              "Кассаның дискі толып қалған немесе тек оқуға арналған болуы мүмкін: әкімшіні шақырыңыз.", "Жабу"};
    case Language::en:
      return {"The register did not start.", "The register's disk may be full or read-only: call your administrator.",
              "Close"};
    case Language::ru:
      break;
  }
  return {"Касса не запустилась.", "Возможно, диск кассы заполнен или открыт только для чтения: позовите администратора.",
          "Закрыть"};
}

}  // namespace

Language language_of(std::string_view locale) {
  // "kk_KZ.UTF-8" is cut at the underscore to "kk". Without a separator the whole name is kept, so
  // "C" becomes "c" and falls through to Russian.
  std::string code(locale.substr(0, locale.find_first_of("_.@-")));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (code == "kk") return Language::kk;
  if (code == "en") return Language::en;
  return Language::ru;
}

Language system_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset. The first one with text decides even when its language is
    // not recognised: LC_ALL=C with LANG=kk_KZ.UTF-8 gives Russian.
    if (value && *value) return language_of(value);
  }
  return Language::ru;
}

webview::MessageBox start_failure_message(Language language, const std::string& reason) {
  const Words chosen = words(language);
  return {kProductName, chosen.text, std::string(chosen.what_to_do) + "\n\n" + reason, chosen.close};
}

void report_start_failure(const std::string& reason, const FailureWindow& window) {
  std::fprintf(stderr, "касса не запустилась: %s\n", reason.c_str());
  std::fflush(stderr);
  if (window) window(start_failure_message(system_language(), reason));
}

}  // namespace pos
