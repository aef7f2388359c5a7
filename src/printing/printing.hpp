#pragma once
// The printing commands. The print commands read their arguments and hand
// back the job to run on the pool for blocking work.
#include <functional>

#include <webview/command.hpp>

namespace pos {

using BlockingJob = std::function<webview::Json()>;

webview::Json list_serial_ports(webview::CommandCall& call);
BlockingJob print_escpos_tcp(webview::CommandCall& call);
BlockingJob print_escpos_serial(webview::CommandCall& call);

}  // namespace pos
