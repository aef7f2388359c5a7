// What the desktop suite needs of the X server beyond the web view: the
// top-level windows of a process with their title, owner and modality, a
// window's pixels, and a key press or a close request sent to a window.
//
//   x-window-tool list PID          one line per mapped window of PID:
//                                   id, title, transient-for id (0), modal (0/1)
//   x-window-tool capture ID FILE   the window's pixels as a binary PPM
//   x-window-tool key ID KEYSYM     a press and release of the key (e.g. Return)
//   x-window-tool type ID GAP TEXT  TEXT typed key by key, GAP milliseconds
//                                   apart, as a barcode scanner types ("\n": Return);
//                                   prints the wall-clock time (ms since the epoch)
//                                   at which each key went down, one a line
//   x-window-tool close ID          the window manager's close request
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "x11/x11_window.hpp"

namespace {

std::string title_of(Display* display, Window window) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

void list(Display* display, long pid) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  for (unsigned int i = 0; i < count; ++i) {
    const Window window = children[i];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
    const auto pids = x11::property(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty() || static_cast<long>(pids[0]) != pid) continue;
    Window owner = 0;
    XGetTransientForHint(display, window, &owner);
    bool is_modal = false;
    for (unsigned long state : x11::property(display, window, "_NET_WM_STATE", XA_ATOM)) is_modal |= state == modal;
    std::printf("%lu\t%s\t%lu\t%d\n", window, title_of(display, window).c_str(), owner, is_modal ? 1 : 0);
  }
  if (children) XFree(children);
}

bool capture(Display* display, Window window, const char* file) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  const bool written = x11::write_ppm(image, file);
  XDestroyImage(image);
  return written;
}

// As typed on the keyboard (the toolkit ignores key events sent by clients),
// with the window given the input focus first.
void key(Display* display, Window window, const char* name) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
}

// Printable ASCII and newline, each key pressed and released in turn with
// Shift held where the character needs it; the time each key went down is
// printed once the server has it.
bool type_text(Display* display, Window window, long gap_ms, const char* text) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const char* at = text; *at; ++at) {
    const KeySym symbol = *at == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(*at));
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    const auto down = std::chrono::system_clock::now().time_since_epoch();
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XFlush(display);
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(down).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  return true;
}

void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x-window-tool: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(x11::ignore_errors);
  const unsigned long target = std::strtoul(argv[2 < argc ? 2 : 0], nullptr, 10);
  int status = 0;
  if (command == "list") list(display, static_cast<long>(target));
  else if (command == "capture" && argc > 3) status = capture(display, target, argv[3]) ? 0 : 1;
  else if (command == "key" && argc > 3) key(display, target, argv[3]);
  else if (command == "type" && argc > 4) {
    status = type_text(display, target, std::strtol(argv[3], nullptr, 10), argv[4]) ? 0 : 1;
  } else if (command == "close") close_window(display, target);
  else {
    std::fprintf(stderr, "usage: x-window-tool list PID | capture ID FILE | key ID KEYSYM | type ID GAP TEXT | close ID\n");
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
