// The program as the desktop suite drives it: identical to the shipped one,
// except that its windows accept a WebDriver session and that the suite may
// name the certificates and the signing key of its own update server, a
// foreign origin its pages may frame, a device tree of its own for the
// serial-port commands, and a shorter wait of the HTTP client for a byte.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/run.hpp"

int main() {
  pos::AutomationOptions options;
  if (const char* ca = std::getenv("POS_TEST_UPDATE_CA")) options.update_ca_file = ca;
  if (const char* key = std::getenv("POS_TEST_UPDATE_PUBKEY")) options.update_pubkey = key;
  if (const char* frames = std::getenv("POS_TEST_FRAME_SOURCE")) options.frame_source = frames;
  if (const char* tree = std::getenv("POS_TEST_DEVICE_TREE")) options.device_tree = tree;
  if (const char* idle = std::getenv("POS_TEST_HTTP_IDLE_MS")) {
    // A mistyped value would leave the 30 s in place and the check waiting for it: say so instead.
    long long ms = 0;
    const char* end = idle + std::strlen(idle);
    const auto [rest, error] = std::from_chars(idle, end, ms);
    if (error != std::errc() || rest != end || ms <= 0) {
      std::fprintf(stderr, "POS_TEST_HTTP_IDLE_MS must be a whole number of milliseconds above 0, not \"%s\"\n",
                   idle);
      return 2;
    }
    options.http_inactivity = std::chrono::milliseconds(ms);
  }
  pos::run_for_automation(options);
  return 0;
}
