// Measures one start of a GTK web-view program from outside it.
//
//   startup-probe [--settle MS] [--timeout MS] [--dump DIR] -- PROGRAM [ARG...]
//
// Starts PROGRAM and watches the X server: once a window of that process is
// mapped, every change to it (DAMAGE events, plus a slow poll as a fallback)
// has its pixels read back. The page counts as rendered on the first read in
// which one colour fills at least 90% of the window and some pixels differ
// from it: a window not drawn yet is black (or shows the server's background
// pattern, half and half), a cleared one or a page with nothing on it yet is
// one colour, and the page's text is what breaks the single colour. After MS milliseconds more (1000 unless
// given) the PSS of the program and every process it started is summed from
// /proc/<pid>/smaps_rollup, then the program gets SIGTERM and the probe waits
// for the whole tree to end (it is their subreaper, so orphans come to it).
//
// Prints one line of key=value pairs: first_paint_ms, map_ms, window, pss_kib,
// then pss_kib per kind of process (ui, web, network, gpu, other), processes.
// --dump writes every frame read as a PPM into DIR, to check the rule above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11/x11_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "startup-probe: %s\n", message.c_str());
  std::exit(1);
}

std::optional<pid_t> window_pid(Display* display, Window window) {
  const auto pids = x11::property(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (pids.size() != 1) return std::nullopt;
  return static_cast<pid_t>(pids[0]);
}

struct Frame {
  bool painted = false;
  int width = 0;
  int height = 0;
};

Frame read_frame(Display* display, Window window, const char* dump_dir, double at_ms) {
  Frame frame;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return frame;
  frame.width = attributes.width;
  frame.height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return frame;

  const int width = image->width, height = image->height;
  auto pixel = [&](int x, int y) -> uint32_t {
    if (image->bits_per_pixel == 32) {
      return *reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line +
                                                static_cast<size_t>(x) * 4) &
             0xffffff;
    }
    return static_cast<uint32_t>(XGetPixel(image, x, y));
  };
  // The majority colour (if there is one) by a single voting pass, then its count.
  uint32_t candidate = 0;
  size_t votes = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t value = pixel(x, y);
      if (votes == 0) candidate = value, votes = 1;
      else votes += value == candidate ? 1 : -1;
    }
  }
  size_t same = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) same += pixel(x, y) == candidate;
  }
  const size_t total = static_cast<size_t>(width) * height;
  constexpr size_t kMinimumInk = 16;
  frame.painted = same * 10 >= total * 9 && total - same >= kMinimumInk;

  if (dump_dir) {
    char name[512];
    std::snprintf(name, sizeof name, "%s/frame-%08.1f-%s.ppm", dump_dir, at_ms, frame.painted ? "painted" : "blank");
    x11::write_ppm(image, name);
  }
  XDestroyImage(image);
  return frame;
}

struct Process {
  pid_t pid;
  pid_t parent;
  std::string name;  // basename of argv[0]
};

std::vector<Process> all_processes() {
  std::vector<Process> processes;
  DIR* proc = opendir("/proc");
  if (!proc) fail("cannot read /proc");
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long parent;
    if (!(rest >> state >> parent)) continue;
    std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    processes.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), argv0.substr(argv0.rfind('/') + 1)});
  }
  closedir(proc);
  return processes;
}

std::vector<Process> tree_of(pid_t root) {
  const std::vector<Process> processes = all_processes();
  std::vector<Process> tree;
  for (const Process& process : processes) {
    if (process.pid == root) tree.push_back(process);
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const Process& process : processes) {
      if (process.parent == tree[i].pid) tree.push_back(process);
    }
  }
  return tree;
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

std::string kind_of(const Process& process, pid_t program) {
  if (process.pid == program) return "ui";
  if (process.name.rfind("WebKitWebProcess", 0) == 0) return "web";
  if (process.name.rfind("WebKitNetworkProcess", 0) == 0) return "network";
  if (process.name.rfind("WebKitGPUProcess", 0) == 0) return "gpu";
  return "other";
}

// SIGTERM to the program, then wait for it and every orphan handed to us.
void end_tree(pid_t program, int timeout_ms) {
  kill(program, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  for (;;) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return;
    if (reaped > 0) continue;
    if (!killed && Clock::now() > deadline) {
      std::fprintf(stderr, "startup-probe: the process tree did not end on SIGTERM; killing it\n");
      for (const Process& process : all_processes()) {
        if (process.parent == getpid()) kill(process.pid, SIGKILL);
      }
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int settle_ms = 1000, timeout_ms = 30000;
  const char* dump_dir = nullptr;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (first + 1 >= argc) fail("usage: startup-probe [--settle MS] [--timeout MS] [--dump DIR] -- PROGRAM [ARG...]");
    if (arg == "--settle") settle_ms = std::atoi(argv[++first]);
    else if (arg == "--timeout") timeout_ms = std::atoi(argv[++first]);
    else if (arg == "--dump") dump_dir = argv[++first];
    else fail("unknown option " + arg);
  }
  if (first >= argc) fail("no program given");

  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("cannot open the X display");
  XSetErrorHandler(x11::ignore_errors);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) fail("the X server has no DAMAGE extension");
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  // Descendants whose parent dies come to us, so the whole tree can be waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  const Clock::time_point start = Clock::now();
  // The program may write marks against the same start (see the shell's startup_mark).
  timespec monotonic{};
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const std::string start_ns = std::to_string(static_cast<long long>(monotonic.tv_sec) * 1000000000LL + monotonic.tv_nsec);
  const pid_t program = fork();
  if (program < 0) fail("fork failed");
  if (program == 0) {
    close(ConnectionNumber(display));
    setenv("STARTUP_PROBE_START_NS", start_ns.c_str(), 1);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "startup-probe: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }

  Window window = None;
  Damage damage = None;
  double map_ms = 0, paint_ms = 0;
  Frame frame;
  while (!frame.painted) {
    if (ms_since(start) > timeout_ms) {
      end_tree(program, 5000);
      fail(window ? "the window was mapped but never showed the page" : "no window was mapped");
    }
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) fail("the program ended before its page was shown");

    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display)) poll(&fd, 1, window ? 50 : 5);
    bool changed = window != None && !XPending(display);  // fallback poll: look anyway
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window == None) {
        const Window mapped = event.xmap.window;
        XWindowAttributes attributes;
        if (window_pid(display, mapped) == program && XGetWindowAttributes(display, mapped, &attributes) &&
            attributes.width >= 64 && attributes.height >= 64) {
          window = mapped;
          map_ms = ms_since(start);
          damage = XDamageCreate(display, window, XDamageReportNonEmpty);
          changed = true;
        }
      } else if (event.type == damage_event + XDamageNotify && damage != None &&
                 reinterpret_cast<XDamageNotifyEvent*>(&event)->damage == damage) {
        XDamageSubtract(display, damage, None, None);
        changed = true;
      }
    }
    if (changed) {
      const double at = ms_since(start);
      frame = read_frame(display, window, dump_dir, at);
      paint_ms = at;
    }
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  std::map<std::string, long> by_kind{{"ui", 0}, {"web", 0}, {"network", 0}, {"gpu", 0}, {"other", 0}};
  long total = 0;
  const std::vector<Process> tree = tree_of(program);
  for (const Process& process : tree) {
    const long pss = pss_kib(process.pid);
    by_kind[kind_of(process, program)] += pss;
    total += pss;
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  end_tree(program, 10000);

  std::printf("first_paint_ms=%.1f map_ms=%.1f window=%dx%d pss_kib=%ld", paint_ms, map_ms, frame.width,
              frame.height, total);
  for (const auto& [kind, pss] : by_kind) std::printf(" %s_kib=%ld", kind.c_str(), pss);
  std::printf(" processes=%zu\n", tree.size());
  return 0;
}
