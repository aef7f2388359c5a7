#pragma once
// For tests: how long to wait for something to come up.
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// How long a test waits for a program, process, server, thread or window to
// come up, or for the first answer from one: a first start from a cold disk
// cache, beside the other suites building and running, has taken over 20 s.
inline constexpr std::chrono::seconds kColdStart{60};

// Polls `done` every 20 ms until it holds or `limit` has passed; whether it holds.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kColdStart) {
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace testing_support
