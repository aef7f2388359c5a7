#pragma once
// For tests: the text a piece of work fails with, or "" when it succeeds.
#include <functional>
#include <string>

#include <webview/command.hpp>

namespace testing_support {

inline std::string error_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const webview::Error& error) {
    return error.what();
  }
  return "";
}

}  // namespace testing_support
