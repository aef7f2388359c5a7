/*
 * Checks the command layer without a running application: which names are recognised, how bad
 * arguments are refused, and how often a reply answers. Calls are built with a null application
 * and a reply that writes into a local Answer, so the tests can see both a thrown error and
 * whether anything was answered. The command bodies under test must therefore fail while reading
 * their arguments, before they need the application.
 */
#include <gtest/gtest.h>

#include <optional>

#include "lib/dispatch.hpp"
#include "printing/printing.hpp"
#include "updates/install.hpp"

namespace {

using webview::CommandCall;
using webview::Json;

struct Answer {
  bool ok = false;
  std::string payload;
};

// The reply keeps a reference to `answer`, which must outlive the call: a reply destroyed
// unanswered still rejects, and so writes to it. The tests declare the answer first for this
// reason.
CommandCall call_of(std::string name, Json args, std::optional<Answer>& answer) {
  return CommandCall{std::move(name), std::move(args), "login", nullptr,
                     webview::Reply([&answer](bool ok, std::string payload) { answer = Answer{ok, payload}; })};
}

// The names differ from real ones by case, a trailing space, or one letter too many or too few; a
// plugin command and the empty name are refused too.
TEST(DispatchCommand, RecognisesOnlyTheExactNames) {
  for (const char* name : {"Open_Main_Window", "OPEN_LOGIN_WINDOW", "open_main_window ", "open_main_windows",
                           "list_serial_port", "plugin:store|load", ""}) {
    std::optional<Answer> answer;
    CommandCall call = call_of(name, Json::object(), answer);
    EXPECT_FALSE(pos::dispatch_command(call)) << name;
    // An unrecognised command leaves the reply open, so the caller can still answer it.
    EXPECT_FALSE(call.reply.answered()) << name;
  }
}

// Arguments are read before anything is done; a bad one fails with the shell's text.
TEST(CommandArguments, RefusedWithTheArgumentError) {
  using Body = void (*)(CommandCall&);
  // Captureless lambdas convert to the plain function pointer `Body`, and they drop whatever the
  // commands return, such as the install job, which is never run here.
  const Body tcp = [](CommandCall& call) { pos::print_escpos_tcp(call); };
  const Body serial = [](CommandCall& call) { pos::print_escpos_serial(call); };
  const Body install = [](CommandCall& call) { pos::install_update(call); };
  // Several values sit just outside their type: 256 is one above the u8 maximum, and 4294967296 is
  // one above that of u32. Others have the wrong type or lack a key, which gives a different text.
  const struct {
    Body body;
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {tcp, "print_escpos_tcp", {{"host", "10.0.0.5"}, {"port", 70000}, {"bytes", {27, 64}}},
       "invalid args `port` for command `print_escpos_tcp`: invalid value: integer `70000`, expected u16"},
      {tcp, "print_escpos_tcp", {{"host", "10.0.0.5"}, {"port", -1}, {"bytes", {27, 64}}},
       "invalid args `port` for command `print_escpos_tcp`: invalid value: integer `-1`, expected u16"},
      {tcp, "print_escpos_tcp", {{"host", "10.0.0.5"}, {"port", 9100}, {"bytes", {27, 256}}},
       "invalid args `bytes` for command `print_escpos_tcp`: invalid value: integer `256`, expected u8"},
      {tcp, "print_escpos_tcp", {{"host", "10.0.0.5"}, {"port", "9100"}, {"bytes", {}}},
       "invalid args `port` for command `print_escpos_tcp`: invalid type: string \"9100\", expected u16"},
      {tcp, "print_escpos_tcp", {{"port", 9100}, {"bytes", {}}},
       "invalid args `host` for command `print_escpos_tcp`: command print_escpos_tcp missing required key host"},
      {serial, "print_escpos_serial", {{"port", "ttyS0"}, {"baudRate", 4294967296}, {"bytes", {}}},
       "invalid args `baudRate` for command `print_escpos_serial`: invalid value: integer `4294967296`, expected u32"},
      {serial, "print_escpos_serial", {{"port", "ttyS0"}, {"baudRate", 9600.5}, {"bytes", {}}},
       "invalid args `baudRate` for command `print_escpos_serial`: invalid type: floating point `9600.5`, "
       "expected u32"},
      {install, "install_update", Json::object(),
       "invalid args `manifestUrl` for command `install_update`: command install_update missing required key "
       "manifestUrl"},
  };
  for (const auto& c : cases) {
    std::optional<Answer> answer;
    CommandCall call = call_of(c.name, c.args, answer);
    try {
      c.body(call);
      // Reached only when the body did not throw; it records the failure and the loop goes on to
      // the next case.
      ADD_FAILURE() << c.error;
    } catch (const webview::Error& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

// The first reply resolves, ignores the late reject, and adds nothing when destroyed. The second
// is destroyed unused and rejects by itself, which makes two answers in all.
TEST(Reply, AnswersOnceAndRejectsWhenDropped) {
  std::vector<Answer> answers;
  {
    webview::Reply reply([&](bool ok, std::string payload) { answers.push_back({ok, payload}); });
    reply.resolve(Json{{"a", 1}});
    reply.reject("late");
  }
  { webview::Reply dropped([&](bool ok, std::string payload) { answers.push_back({ok, payload}); }); }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].payload, R"({"a":1})");
  EXPECT_FALSE(answers[1].ok);
}

}  // namespace
