// The program as the desktop suite drives it: identical to the shipped one,
// except that its windows accept a WebDriver session and that the suite may
// name the certificates and the signing key of its own update server, a
// foreign origin its pages may frame, and a device tree of its own for the
// serial-port commands.
#include <cstdlib>

#include "lib/run.hpp"

int main() {
  pos::AutomationOptions options;
  if (const char* ca = std::getenv("POS_TEST_UPDATE_CA")) options.update_ca_file = ca;
  if (const char* key = std::getenv("POS_TEST_UPDATE_PUBKEY")) options.update_pubkey = key;
  if (const char* frames = std::getenv("POS_TEST_FRAME_SOURCE")) options.frame_source = frames;
  if (const char* tree = std::getenv("POS_TEST_DEVICE_TREE")) options.device_tree = tree;
  pos::run_for_automation(options);
  return 0;
}
