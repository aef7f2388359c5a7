#pragma once
#include <webview/command.hpp>

namespace pos {

// The program's eight commands. Recognises a name exactly; list_serial_ports is
// answered at once, the others run as tasks of the asynchronous runtime.
bool dispatch_command(webview::CommandCall& call);

}  // namespace pos
