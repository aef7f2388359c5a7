#include "printing/printing.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace pos {

namespace {
constexpr auto kNotAvailable = "printing is not available in this build";
}

webview::Json list_serial_ports(webview::CommandCall&) { throw webview::Error(kNotAvailable); }

webview::Json print_escpos_tcp(webview::CommandCall& call) {
  call.arg<std::string>("host");
  call.arg<std::uint16_t>("port");
  call.arg<std::vector<std::uint8_t>>("bytes");
  throw webview::Error(kNotAvailable);
}

webview::Json print_escpos_serial(webview::CommandCall& call) {
  call.arg<std::string>("port");
  call.arg<std::uint32_t>("baudRate");
  call.arg<std::vector<std::uint8_t>>("bytes");
  throw webview::Error(kNotAvailable);
}

}  // namespace pos
