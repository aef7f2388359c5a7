#pragma once
// Receipt printer transports and the serial port list.
#include <webview/command.hpp>

namespace pos {

webview::Json list_serial_ports(webview::CommandCall& call);
webview::Json print_escpos_tcp(webview::CommandCall& call);
webview::Json print_escpos_serial(webview::CommandCall& call);

}  // namespace pos
