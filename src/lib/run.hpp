#pragma once
#include <chrono>
#include <filesystem>
#include <string>

namespace pos {

// The program's entry: runs the program and returns when it has ended.
void main_entry();

// Builds the shell and runs it until the last window has closed. A start
// failure is written to standard error and, where there is a display, shown
// in a window until the cashier closes it (not when the copy already running
// on the data directory came to the front); then the process ends with exit
// code 101.
void run();

// What the test build may change for its suite: the certificates the updater
// trusts instead of the system's, the key updates must be signed with, a
// source the pages may show in frames (a foreign origin to test against), a
// copy of the kernel's device tree in which a pseudo-terminal is a serial
// port, and how long the HTTP client waits for a byte before it gives up (so a
// check of an answer that never comes need not wait the shipped 30 s; zero
// keeps it).
struct AutomationOptions {
  std::filesystem::path update_ca_file;
  std::string update_pubkey;
  std::string frame_source;
  std::filesystem::path device_tree;
  std::chrono::milliseconds http_inactivity{0};
};

// The same program with its windows open to a WebDriver session; only the
// test build calls this. A start failure goes to standard error only.
void run_for_automation(const AutomationOptions& options = {});

}  // namespace pos
