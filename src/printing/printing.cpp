/*
 * Connects the printing commands to the serial and TCP transports. A print command reads its
 * arguments while it still has the call, then returns a job that owns them, so the job does not
 * depend on the call's lifetime. The serial commands share one device tree path.
 */
#include "printing/printing.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "printing/transports.hpp"

namespace pos {

namespace {

// Set once before any command runs; read only afterwards.
std::filesystem::path& device_tree() {
  static std::filesystem::path root = "/sys";
  return root;
}

}  // namespace

void set_device_tree(std::filesystem::path root) { device_tree() = std::move(root); }

webview::Json list_serial_ports(webview::CommandCall&) { return serial_port_names(device_tree()); }

BlockingJob print_escpos_tcp(webview::CommandCall& call) {
  auto host = call.arg<std::string>("host");
  const auto port = call.arg<std::uint16_t>("port");
  auto bytes = call.arg<std::vector<std::uint8_t>>("bytes");
  return [host = std::move(host), port, bytes = std::move(bytes)]() -> webview::Json {
    send_to_tcp_printer(host, port, bytes);
    // Null is the reply to a finished send; a failure leaves the job as an exception.
    return nullptr;
  };
}

BlockingJob print_escpos_serial(webview::CommandCall& call) {
  auto port = call.arg<std::string>("port");
  const auto baud_rate = call.arg<std::uint32_t>("baudRate");
  auto bytes = call.arg<std::vector<std::uint8_t>>("bytes");
  return [port = std::move(port), baud_rate, bytes = std::move(bytes)]() -> webview::Json {
    // The tree path is looked up when the job runs, not when it is prepared.
    send_to_serial_printer(port, baud_rate, bytes, device_tree());
    return nullptr;
  };
}

}  // namespace pos
