// What the desktop suite's window tool and the start-up probe both ask of the
// X server: a window's 32-bit property values and a picture of a window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

namespace x11 {

// A window can vanish between an event and a request about it.
inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The values of a window's 32-bit property of `type` (at most 64); none when
// the window has no such property.
inline std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (actual == type && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

// Writes the image as a binary PPM; false when the file cannot be written.
inline bool write_ppm(XImage* image, const char* file) {
  FILE* out = std::fopen(file, "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long value = XGetPixel(image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>((value & image->red_mask) >> 16),
                                    static_cast<unsigned char>((value & image->green_mask) >> 8),
                                    static_cast<unsigned char>(value & image->blue_mask)};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace x11
