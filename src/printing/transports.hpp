#pragma once
// Sending ESC/POS bytes to a receipt printer, and finding serial ports.
// Each call opens its own connection or port and closes it before returning.
#include <netdb.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pos {

// Looks a host up as getaddrinfo does; the seam lets tests answer without a name service.
using Resolver = std::function<int(const std::string& host, const std::string& service, const addrinfo& hints,
                                   addrinfo** result)>;
int system_resolver(const std::string& host, const std::string& service, const addrinfo& hints,
                    addrinfo** result);

// Throws webview::Error with the text the interface shows.
void send_to_tcp_printer(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& bytes,
                         const Resolver& resolve = system_resolver);
// Only a serial port is opened: a character device that the kernel's device
// tree under `sysfs` (normally /sys) shows with a device behind it, as the
// port list does. Anything else (a file, the system console, a virtual
// console, a pseudo-terminal) fails before it is opened.
void send_to_serial_printer(const std::string& port, std::uint32_t baud_rate,
                            const std::vector<std::uint8_t>& bytes, const std::filesystem::path& sysfs = "/sys");

// The serial ports that have a device behind them, as "/dev/<name>", read
// from the kernel's device tree under `sysfs` (normally /sys).
std::vector<std::string> serial_port_names(const std::filesystem::path& sysfs = "/sys");

}  // namespace pos
