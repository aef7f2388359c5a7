/*
 * Runs print jobs over TCP and serial lines, and the listing of serial ports, without any
 * hardware. Listener plays a network printer on the loopback address, and Pty plays a serial port
 * whose other side the test reads. DeviceTree supplies the directory that the serial code consults
 * to tell real ports from other terminals. Sending blocks until the job is delivered or fails, so
 * tests that need a live peer run one side on another thread. Failures are compared by their exact
 * text, and an empty text means that nothing was thrown.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <testing/cold_start.hpp>
#include <testing/error_text.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include <webview/command.hpp>

#include "printing/transports.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pos::send_to_serial_printer;
using pos::send_to_tcp_printer;

// A printer on 127.0.0.1: a listening socket at a free port.
class Listener {
 public:
  // The port is left at 0, so the kernel picks a free one. getsockname then reads back which one
  // it was.
  explicit Listener(int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // A copy would close the same descriptor a second time.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Blocks until a connection arrives. The caller has to close the descriptor it gets.
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

  // Accepts one connection and reads it to the end.
  std::vector<std::uint8_t> receive_one() const {
    // Reads until the sender closes the connection, so returning at all shows that the job ended
    // it. An empty job gives an empty vector.
    const int peer = accept();
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[4096];
    ssize_t n;
    while ((n = ::read(peer, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    ::close(peer);
    return data;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

using testing_support::error_of;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The values 0 to 255 in order, which include control bytes that a terminal might swallow or
// translate.
std::vector<std::uint8_t> every_byte() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

TEST(TcpPrinter, DeliversEveryByteValueAndAnEmptyJob) {
  Listener printer;
  for (const auto& bytes : {every_byte(), std::vector<std::uint8_t>{}}) {
    // The receiver runs beside the sender. Its get() below returns once the sender has closed the
    // connection.
    auto received = std::async(std::launch::async, [&] { return printer.receive_one(); });
    send_to_tcp_printer("127.0.0.1", printer.port(), bytes);
    EXPECT_EQ(received.get(), bytes);
  }
}

TEST(TcpPrinter, TwoPrintsAtOnceAreTwoConnections) {
  Listener printer;
  auto first = std::async(std::launch::async, [&] { send_to_tcp_printer("127.0.0.1", printer.port(), {1, 2}); });
  auto second = std::async(std::launch::async, [&] { send_to_tcp_printer("127.0.0.1", printer.port(), {3, 4}); });
  // The connections are taken one after the other, while the second waits in the listen queue. Had
  // both jobs shared one connection, the second accept would block.
  std::vector<std::vector<std::uint8_t>> jobs{printer.receive_one(), printer.receive_one()};
  first.get();
  second.get();
  // Either job may connect first, so the order is settled before comparing.
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {3, 4}}));
}

TEST(TcpPrinter, APrinterThatNeverReadsFailsTheSendAfterThreeSeconds) {
  Listener printer;
  int peer = -1;
  std::thread accepting([&] { peer = printer.accept(); });
  // 64 MiB is more than the socket buffers on both sides hold, so the send has to stall when
  // nobody reads.
  const std::vector<std::uint8_t> large(64 * 1024 * 1024, 0x41);
  const auto start = Clock::now();
  const std::string error = error_of([&] { send_to_tcp_printer("127.0.0.1", printer.port(), large); });
  // The thread writes `peer`, so it must have finished before the descriptor is closed here.
  accepting.join();
  ::close(peer);
  EXPECT_EQ(error, "Resource temporarily unavailable (os error 11)");
  // Somewhat below three seconds to allow for timer differences. It shows that the send waited and
  // did not fail at once.
  EXPECT_GE(seconds_since(start), 2.5);
}

TEST(TcpPrinter, APrinterThatResetsFailsThePrintAndNothingElse) {
  Listener printer;
  std::thread resetting([&] {
    const int peer = printer.accept();
    std::uint8_t buffer[1024];
    (void)::read(peer, buffer, sizeof buffer);
    // Lingering for zero seconds makes close() drop the connection with a reset instead of an
    // orderly end.
    const linger abort_on_close{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(peer);
  });
  const std::vector<std::uint8_t> large(64 * 1024 * 1024, 0x41);
  const std::string error = error_of([&] { send_to_tcp_printer("127.0.0.1", printer.port(), large); });
  resetting.join();
  // Which error is seen depends on timing: a send that meets the reset reports 104, one made after
  // it reports 32.
  EXPECT_TRUE(error == "Connection reset by peer (os error 104)" || error == "Broken pipe (os error 32)") << error;
}

TEST(TcpPrinter, AFullAcceptQueueTimesTheConnectOut) {
  // With a backlog of 0 Linux still queues a connection, so the four below are there to fill what
  // room is left.
  Listener printer(0);
  // Fill the queue with connections nobody accepts.
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect() returns at once even for those that find no room.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(printer.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
  }
  // Gives the kernel time to settle these connections before the measured one starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  EXPECT_EQ(error_of([&] { send_to_tcp_printer("127.0.0.1", printer.port(), {1}); }), "connection timed out");
  EXPECT_GE(seconds_since(start), 2.5);
  // Held open until now, because closing them earlier could make room in the queue.
  for (int fd : waiting) ::close(fd);
}

TEST(TcpPrinter, HostsAndTheirErrors) {
  // Literals are never looked up; names go to the resolver, and only its first address is tried.
  std::vector<std::string> looked_up;
  addrinfo* empty = nullptr;
  // Notes the name it was asked for, then reports success with no addresses, which is a different
  // case from a failed lookup.
  const pos::Resolver none = [&](const std::string& host, const std::string&, const addrinfo&, addrinfo** out) {
    looked_up.push_back(host);
    *out = empty;
    return 0;
  };
  // The name reaches the resolver with its spaces and capitals unchanged, and the message shows it
  // the same way.
  EXPECT_EQ(error_of([&] { send_to_tcp_printer(" Kitchen-Printer ", 9100, {1}, none); }),
            "адрес  Kitchen-Printer :9100 не разрешился");
  EXPECT_EQ(looked_up, std::vector<std::string>{" Kitchen-Printer "});

  Listener printer;
  auto received = std::async(std::launch::async, [&] { return printer.receive_one(); });
  // This resolver has no address to give, so the job can arrive only if the literal was used
  // directly.
  send_to_tcp_printer("127.0.0.1", printer.port(), {7}, none);
  EXPECT_EQ(received.get(), std::vector<std::uint8_t>{7});
  EXPECT_EQ(looked_up.size(), 1u);

  // A resolver's error code is turned into the system's text for it.
  const pos::Resolver failing = [](const std::string&, const std::string&, const addrinfo&, addrinfo**) {
    return EAI_NONAME;
  };
  EXPECT_EQ(error_of([&] { send_to_tcp_printer("nowhere", 9100, {1}, failing); }),
            "failed to lookup address information: Name or service not known");

  // Nothing listens on port 1.
  EXPECT_EQ(error_of([&] { send_to_tcp_printer("127.0.0.1", 1, {1}); }), "Connection refused (os error 111)");
}

// A small copy of the kernel's device tree.
class DeviceTree {
 public:
  // The process number keeps parallel runs apart, and the counter keeps trees within one run
  // apart.
  DeviceTree() : root_(fs::temp_directory_path() / ("sysfs-" + std::to_string(getpid()) + "-" + std::to_string(++count_))) {
    fs::create_directories(root_ / "class" / "tty");
  }
  ~DeviceTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

  // Builds the chain of links for a port: class/tty/<name>/device leads to devices/<name>, whose
  // driver link leads to bus/<driver>. The type file is written only when a type is given.
  void port(const std::string& name, const std::string& driver, const std::string& type = "") {
    const fs::path device = root_ / "devices" / name;
    fs::create_directories(device);
    fs::create_directories(root_ / "bus" / driver);
    fs::create_symlink(root_ / "bus" / driver, device / "driver");
    const fs::path entry = root_ / "class" / "tty" / name;
    fs::create_directories(entry);
    fs::create_symlink(device, entry / "device");
    if (!type.empty()) std::ofstream(entry / "type") << type << "\n";
  }
  // An entry without a device link, which is what tells a console from a port.
  void console(const std::string& name) { fs::create_directories(root_ / "class" / "tty" / name); }
  // The entry the kernel keeps under the device's number, for a device
  // checked by number: a port behind `driver`, or (no driver) a console.
  void by_number(dev_t number, const std::string& driver, const std::string& type = "") {
    // The kernel names these entries by major and minor number, such as "4:64".
    const std::string name = std::to_string(major(number)) + ":" + std::to_string(minor(number));
    const fs::path entry = root_ / "dev" / "char" / name;
    fs::create_directories(entry);
    if (driver.empty()) return;
    const fs::path device = root_ / "devices" / ("number-" + name);
    fs::create_directories(device);
    fs::create_directories(root_ / "bus" / driver);
    fs::create_symlink(root_ / "bus" / driver, device / "driver");
    fs::create_symlink(device, entry / "device");
    if (!type.empty()) std::ofstream(entry / "type") << type << "\n";
  }

 private:
  static inline int count_ = 0;
  fs::path root_;
};

// A pseudo-terminal stands in for the serial port: the program prints to the
// terminal side, the test reads the other side. The kernel shows no device
// behind a pseudo-terminal, so a test that prints to it lists it as a port in
// a device tree of its own (`tree()`); the real one refuses it.
class Pty {
 public:
  // A copy would close both descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  Pty() {
    EXPECT_EQ(openpty(&controller_, &terminal_, name_, nullptr, nullptr), 0);
    // Raw mode turns off echo and newline translation, which would otherwise change the bytes on
    // their way to the reading side.
    termios raw{};
    tcgetattr(controller_, &raw);
    cfmakeraw(&raw);
    tcsetattr(controller_, TCSANOW, &raw);
  }
  ~Pty() {
    ::close(terminal_);
    ::close(controller_);
  }
  std::string name() const { return name_; }
  // The number of the device itself, under which by_number() files its entry, and not that of the
  // file system holding it.
  dev_t number() const {
    struct stat info {};
    EXPECT_EQ(::stat(name_, &info), 0);
    return info.st_rdev;
  }
  // A device tree in which this terminal is a serial port.
  const fs::path& tree() {
    // Built on the first call and kept for the life of the terminal, so later calls give the same
    // tree.
    if (!tree_) {
      tree_ = std::make_unique<DeviceTree>();
      tree_->by_number(number(), "test_uart");
    }
    return tree_->root();
  }
  termios settings() const {
    termios now{};
    EXPECT_EQ(tcgetattr(terminal_, &now), 0);
    return now;
  }
  // Whether bytes came to be read within `limit`; none are taken.
  bool wait_for_bytes(std::chrono::milliseconds limit) const {
    pollfd p{controller_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }
  // Blocks until at least `expected` bytes have come, and may return more if they arrive together.
  // This object keeps the terminal side open, so the bytes can still be read after the program has
  // closed its own end.
  std::vector<std::uint8_t> read_available(size_t expected) const {
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[4096];
    while (data.size() < expected) {
      const ssize_t n = ::read(controller_, buffer, sizeof buffer);
      if (n <= 0) break;
      data.insert(data.end(), buffer, buffer + n);
    }
    return data;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  char name_[128] = {};
  std::unique_ptr<DeviceTree> tree_;
};

TEST(SerialPrinter, BytesArriveUnchanged) {
  Pty port;
  auto bytes = every_byte();
  // Line feeds and a carriage return, which a terminal outside raw mode may rewrite: 0A can come
  // out as 0D 0A.
  bytes.insert(bytes.end(), {0x0A, 0x0A, 0x0D});
  send_to_serial_printer(port.name(), 9600, bytes, port.tree());
  EXPECT_EQ(port.read_available(bytes.size()), bytes);
}

TEST(SerialPrinter, APortInUseIsRefusedAtItsOpenStep) {
  Pty port;
  // The first job cannot drain while nobody reads, so it holds the port.
  auto first = std::async(std::launch::async,
                          [&] { return error_of([&] { send_to_serial_printer(port.name(), 9600, std::vector<std::uint8_t>(1 << 20, 0x41), port.tree()); }); });
  // It holds the port once its bytes arrive; its thread is given the minute of a first start.
  ASSERT_TRUE(port.wait_for_bytes(testing_support::kColdStart))
      << "the first job sent nothing within " << testing_support::kColdStart.count() << " s";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // half a second into its 3 s, as counted on below
  EXPECT_EQ(error_of([&] { send_to_serial_printer(port.name(), 9600, {1}, port.tree()); }),
            "Device or resource busy (os error 16)");
  // Started about half a second into the first job, whose three seconds should then end well
  // within the 3.5 allowed here.
  const auto start = Clock::now();
  EXPECT_EQ(first.get(), "Connection timed out (os error 110)");
  EXPECT_LT(seconds_since(start), 3.5);
}

TEST(SerialPrinter, WhatIsNotATerminalIsRefusedAndLeftUntouched) {
  // The process number keeps runs at the same time from sharing the directory.
  const fs::path dir = fs::temp_directory_path() / ("serial-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "receipt.txt";
  std::ofstream(file) << "keep me";
  EXPECT_EQ(error_of([&] { send_to_serial_printer(file.string(), 9600, {1, 2, 3}); }), file.string() + " is not a serial port");
  EXPECT_EQ(error_of([&] { send_to_serial_printer(dir.string(), 9600, {1}); }), dir.string() + " is not a serial port");
  // A character device like a serial port, but not a terminal.
  EXPECT_EQ(error_of([&] { send_to_serial_printer("/dev/null", 9600, {1}); }), "/dev/null is not a serial port");
  EXPECT_EQ(error_of([&] { send_to_serial_printer((dir / "absent").string(), 9600, {1}); }),
            "No such file or directory (os error 2)");
  // The failed attempt must not have created the file.
  EXPECT_FALSE(fs::exists(dir / "absent"));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // Opening the file for printing must neither shorten it nor write to it.
  EXPECT_EQ(content, "keep me");
  fs::remove_all(dir);
}

// Terminals that are not serial ports (the system console, virtual consoles,
// a pseudo-terminal) are refused before they are opened: their settings stay
// as they were.
TEST(SerialPrinter, OnlySerialPortsAreOpened) {
  for (const char* console : {"/dev/console", "/dev/tty0", "/dev/tty1", "/dev/tty", "/dev/ptmx"}) {
    // Some of these are absent in a container, for example.
    if (!fs::exists(console)) continue;
    // The job is empty, so nothing would be printed on a real console even if it were opened.
    EXPECT_EQ(error_of([&] { send_to_serial_printer(console, 9600, {}); }), std::string(console) + " is not a serial port");
  }

  Pty port;
  const termios before = port.settings();
  DeviceTree console_tree;  // the number is known, as a console's is, with no device behind it
  console_tree.by_number(port.number(), "");
  DeviceTree empty_slot;  // an on-board UART slot without hardware
  empty_slot.by_number(port.number(), "serial8250", "0");
  // Three ways not to be a port: the real /sys, which shows no device behind this terminal, an
  // entry without a device, and a slot whose type is 0.
  for (const fs::path& sysfs : {fs::path("/sys"), console_tree.root(), empty_slot.root()}) {
    EXPECT_EQ(error_of([&] { send_to_serial_printer(port.name(), 9600, {1, 2, 3}, sysfs); }),
              port.name() + " is not a serial port")
        << sysfs;
  }
  const termios after = port.settings();
  // Setting up a port for printing would change its speed or flags, so equal values show that the
  // terminal was not configured.
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  DeviceTree found;  // the same slot with hardware found
  // Only the type differs from the refused slot, 4 instead of 0, so that value alone decides
  // between the two.
  found.by_number(port.number(), "serial8250", "4");
  EXPECT_EQ(error_of([&] { send_to_serial_printer(port.name(), 115200, {7}, found.root()); }), "");
  EXPECT_EQ(port.read_available(1), std::vector<std::uint8_t>{7});
  const termios printed = port.settings();
  // The terminal keeps its settings after the program has closed it, so the speed that was asked
  // for can still be read here.
  EXPECT_EQ(cfgetospeed(&printed), B115200);
}

TEST(SerialPorts, OnlyPortsWithADeviceBehindThem) {
  DeviceTree none;
  none.console("tty0");
  none.console("ptmx");
  EXPECT_TRUE(pos::serial_port_names(none.root()).empty());

  DeviceTree usb;
  usb.console("tty0");
  usb.port("ttyUSB0", "ftdi_sio");
  usb.port("ttyS0", "serial8250", "0");  // an on-board port with no hardware behind it
  EXPECT_EQ(pos::serial_port_names(usb.root()), std::vector<std::string>{"/dev/ttyUSB0"});

  DeviceTree onboard;
  onboard.port("ttyS1", "serial8250", "4");
  onboard.port("ttyACM0", "cdc_acm");
  // Listed by name and not in the order of creation: ttyS1 was made first but comes second.
  EXPECT_EQ(pos::serial_port_names(onboard.root()), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1"}));

  // A missing directory means no ports, not an error.
  EXPECT_TRUE(pos::serial_port_names("/nonexistent").empty());
}

}  // namespace
