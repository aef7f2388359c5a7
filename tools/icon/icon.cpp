// icon <source.svg> <icons-dir> <output.cpp> <function-name>
//
// Renders the program's icon from its one vector source into everything that
// is made of it:
//   <icons-dir>/32x32.png, 128x128.png, 128x128@2x.png (256 x 256),
//   <icons-dir>/icon.ico   (PNG images of 16 to 256 pixels),
//   <icons-dir>/icon.icns  (PNG images of 16 to 1024 pixels),
//   <output.cpp>           `webview::Icon <function-name>()`: the 32 x 32
//                          image as straight RGBA bytes, the windows' icon.
// Every file is written beside its final name and renamed into place, so an
// interrupted build never leaves a half-written one.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// The source drawn on a size x size canvas, with an alpha channel.
Pixbuf render(const fs::path& source, int size) {
  GError* error = nullptr;
  Pixbuf pixbuf(gdk_pixbuf_new_from_file_at_scale(source.c_str(), size, size, FALSE, &error));
  if (!pixbuf) {
    throw std::runtime_error("cannot render " + source.string() + " at " + std::to_string(size) +
                             " pixels (is GdkPixbuf's SVG loader installed?): " + take_message(error));
  }
  if (gdk_pixbuf_get_width(pixbuf.get()) != size || gdk_pixbuf_get_height(pixbuf.get()) != size) {
    throw std::runtime_error(source.string() + " is not square");
  }
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  if (gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
    throw std::runtime_error("unexpected pixel layout from the SVG loader");
  }
  return pixbuf;
}

// Straight RGBA, rows top to bottom without padding.
Bytes rgba(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Bytes out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
  }
  return out;
}

Bytes png(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, "compression", "9", nullptr)) {
    throw std::runtime_error("cannot encode PNG: " + take_message(error));
  }
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
  fs::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

void write_file(const fs::path& path, const Bytes& bytes) { write_file(path, bytes.data(), bytes.size()); }

void put_le16(Bytes& out, unsigned value) {
  out.push_back(value & 0xff);
  out.push_back((value >> 8) & 0xff);
}
void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back((value >> shift) & 0xff);
}
void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}

// An icon directory whose images are stored as PNG: a 6-byte header, one
// 16-byte entry per image (a width or height of 256 is written as 0), then
// the images.
Bytes ico(const std::vector<std::pair<int, const Bytes*>>& images) {
  Bytes out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // icon
  put_le16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, image] : images) {
    out.push_back(size >= 256 ? 0 : size);
    out.push_back(size >= 256 ? 0 : size);
    out.push_back(0);   // no palette
    out.push_back(0);   // reserved
    put_le16(out, 1);   // colour planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(image->size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(image->size());
  }
  for (const auto& [size, image] : images) out.insert(out.end(), image->begin(), image->end());
  return out;
}

// An Apple icon family: "icns" and the total length, then one element per
// image: its four-letter type, its length including this 8-byte header, and
// the PNG data. All lengths are big-endian.
Bytes icns(const std::vector<std::pair<const char*, const Bytes*>>& images) {
  Bytes body;
  for (const auto& [type, image] : images) {
    body.insert(body.end(), type, type + 4);
    put_be32(body, static_cast<std::uint32_t>(image->size() + 8));
    body.insert(body.end(), image->begin(), image->end());
  }
  Bytes out{'i', 'c', 'n', 's'};
  put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string cpp_source(const fs::path& source, const std::string& function, int size, const Bytes& pixels) {
  std::ostringstream out;
  out << "// Generated by tools/icon from " << source.filename().string() << "; do not edit.\n"
      << "#include <cstdint>\n\n#include <webview/context.hpp>\n\nnamespace {\n\n"
      << "// " << size << " x " << size << ", straight RGBA, rows top to bottom.\n"
      << "alignas(4) constexpr std::uint8_t kPixels[" << pixels.size() << "] = {";
  char hex[8];
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%02x,", pixels[i]);
    out << (i % 16 == 0 ? "\n    " : " ") << hex;
  }
  out << "\n};\n\n}  // namespace\n\n"
      << "webview::Icon " << function << "() { return {" << size << ", " << size << ", kPixels}; }\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: icon <source.svg> <icons-dir> <output.cpp> <function-name>\n";
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path icons = argv[2];
  const fs::path output = argv[3];
  const std::string function = argv[4];
  try {
    constexpr int kWindowIconSize = 32;
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256, 512, 1024};
    std::map<int, Bytes> pngs;
    Bytes window_icon;
    for (int size : sizes) {
      Pixbuf pixbuf = render(source, size);
      pngs[size] = png(pixbuf.get());
      if (size == kWindowIconSize) window_icon = rgba(pixbuf.get());
    }

    fs::create_directories(icons);
    write_file(icons / "32x32.png", pngs.at(32));
    write_file(icons / "128x128.png", pngs.at(128));
    write_file(icons / "128x128@2x.png", pngs.at(256));
    std::vector<std::pair<int, const Bytes*>> ico_images;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) ico_images.emplace_back(size, &pngs.at(size));
    write_file(icons / "icon.ico", ico(ico_images));
    // The PNG element types and the pixel size each one holds.
    const std::pair<const char*, int> icns_types[] = {
        {"icp4", 16},  {"icp5", 32},  {"icp6", 64},  {"ic07", 128}, {"ic08", 256},  {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
    };
    std::vector<std::pair<const char*, const Bytes*>> icns_images;
    for (const auto& [type, size] : icns_types) icns_images.emplace_back(type, &pngs.at(size));
    write_file(icons / "icon.icns", icns(icns_images));

    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    const std::string code = cpp_source(source, function, kWindowIconSize, window_icon);
    write_file(output, code.data(), code.size());
  } catch (const std::exception& e) {
    std::cerr << "icon: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
