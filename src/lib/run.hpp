#pragma once

namespace pos {

// The program's entry: runs the program and returns when it has ended.
void main_entry();

// Builds the shell and runs it until the last window has closed. A start
// failure ends the process with exit code 101.
void run();

// The same program with its windows open to a WebDriver session; only the
// test build calls this.
void run_for_automation();

}  // namespace pos
