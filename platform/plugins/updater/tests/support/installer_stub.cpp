// A stand-in setup program for tests: records how it was started, as JSON, in
// the file that UPDATER_TEST_MARKER names, then ends. Kept small (no
// libraries beyond the C library), since tests download it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const char* marker = std::getenv("UPDATER_TEST_MARKER");
  if (!marker) return 2;
  std::string record = "{\"program\":" + quoted(argv[0]) + ",\"arguments\":[";
  for (int i = 1; i < argc; ++i) record += (i > 1 ? "," : "") + quoted(argv[i]);
  record += "],\"session\":" + std::to_string(getsid(0)) + ",\"stdin_is_terminal\":" +
            (isatty(0) == 1 ? "true" : "false") + "}";
  const std::string temporary = std::string(marker) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) return 3;
  std::fputs(record.c_str(), out);
  std::fclose(out);
  return std::rename(temporary.c_str(), marker) == 0 ? 0 : 4;
}
