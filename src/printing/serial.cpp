#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <webview/command.hpp>

#include "printing/transports.hpp"

namespace pos {

namespace {

constexpr auto kTimeout = std::chrono::milliseconds(3000);

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

[[noreturn]] void fail_os(int code) { throw webview::Error(os_error(code)); }

speed_t speed_of(std::uint32_t baud_rate) {
  static constexpr std::pair<std::uint32_t, speed_t> speeds[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},
      {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},
      {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
  };
  for (const auto& [rate, speed] : speeds) {
    if (rate == baud_rate) return speed;
  }
  throw webview::Error("unsupported baud rate " + std::to_string(baud_rate));
}

std::string read_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A terminal's entry in the kernel's device tree (/sys/class/tty/<name>, or
// /sys/dev/char/<major>:<minor>) is a serial port when a device is behind it:
// virtual consoles, the system console and pseudo-terminals have none. The
// on-board UART driver registers every possible port; one whose hardware was
// not found reports the type 0 (unknown).
bool is_serial_port(const std::filesystem::path& entry) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path device = entry / "device";
  if (!fs::exists(device, error)) return false;
  const fs::path driver = fs::read_symlink(device / "driver", error);
  return error || driver.filename() != "serial8250" || read_line(entry / "type") != "0";
}

// An open serial port: exclusive, raw 8N1 without flow control, non-blocking
// so that every write can be bounded in time.
class Port {
 public:
  Port(const std::string& name, std::uint32_t baud_rate, const std::filesystem::path& sysfs) {
    // A name without a directory lives in /dev, as "COM3" lives in the Windows device namespace.
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    const speed_t speed = speed_of(baud_rate);
    // The name comes from a text field: refuse anything but a serial port
    // before opening it (a console put into raw mode would be lost to its
    // user), and never create or truncate a file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail_os(errno);
    if (!S_ISCHR(info.st_mode)) throw webview::Error(name + " is not a serial port");
    const std::string number = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    if (!is_serial_port(sysfs / "dev" / "char" / number)) throw webview::Error(name + " is not a serial port");
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail_os(errno);
    // The same device that was checked, not one put in its place meanwhile.
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) fail_os(errno);
    if (!S_ISCHR(opened.st_mode) || opened.st_rdev != info.st_rdev || !isatty(fd_)) {
      throw webview::Error(name + " is not a serial port");
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) fail_os(errno == EWOULDBLOCK ? EBUSY : errno);
    ioctl(fd_, TIOCEXCL);

    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) fail_os(errno);
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) fail_os(errno);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) fail_os(errno);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes everything, giving up 3 s after the write began.
  void write_all(const std::vector<std::uint8_t>& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) fail_os(errno);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) fail_os(ETIMEDOUT);
      pollfd waiting{fd_, POLLOUT, 0};
      if (poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) fail_os(errno);
    }
  }

  // Returns once the driver has passed the bytes on, or fails after 3 s.
  void drain() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0) fail_os(errno);
      if (queued == 0) break;
      if (std::chrono::steady_clock::now() >= deadline) fail_os(ETIMEDOUT);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (tcdrain(fd_) != 0) fail_os(errno);
  }

 private:
  int fd_ = -1;
};

}  // namespace

void send_to_serial_printer(const std::string& port, std::uint32_t baud_rate,
                            const std::vector<std::uint8_t>& bytes, const std::filesystem::path& sysfs) {
  Port open(port, baud_rate, sysfs);
  open.write_all(bytes);
  open.drain();
}

std::vector<std::string> serial_port_names(const std::filesystem::path& sysfs) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sysfs / "class" / "tty", error)) {
    if (is_serial_port(entry.path())) names.push_back("/dev/" + entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pos
