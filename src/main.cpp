/*
 * Runs the program's entry and exits with 0 once it returns.
 */
#include "lib/run.hpp"

int main() {
  pos::main_entry();
  return 0;
}
