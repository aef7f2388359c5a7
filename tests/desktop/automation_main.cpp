// The program as the desktop suite drives it: identical to the shipped one,
// except that its windows accept a WebDriver session.
#include "lib/run.hpp"

int main() {
  pos::run_for_automation();
  return 0;
}
