#pragma once
// The printing commands. The print commands read their arguments and hand
// back the job to run on the pool for blocking work.
#include <filesystem>
#include <functional>

#include <webview/command.hpp>

namespace pos {

using BlockingJob = std::function<webview::Json()>;

// The kernel's device tree the serial commands read (/sys unless the test
// build names another before the program starts).
void set_device_tree(std::filesystem::path root);

webview::Json list_serial_ports(webview::CommandCall& call);
BlockingJob print_escpos_tcp(webview::CommandCall& call);
BlockingJob print_escpos_serial(webview::CommandCall& call);

}  // namespace pos
