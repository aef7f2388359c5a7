// The program's icons: the window icon compiled into the context and the
// bundle's icon files, all rendered at build time from one drawing.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/config.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both test groups read the finished icon files from this one directory, which the build passes in
// as a macro.
const fs::path kIcons = PROGRAM_ICONS_DIR;

// Gives back exactly one reference, so a Pixbuf must own a reference of its own. decode() takes
// one for that purpose.
struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// A file that cannot be opened gives empty bytes rather than an error. The tests notice it
// afterwards, through a size check or a failed decode.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives null unless the bytes form a complete PNG. The loader is fixed to "png", so an image in
// another format is refused even if GdkPixbuf could read it, and closing the loader is what
// reports data that stops too early.
Pixbuf decode(const std::uint8_t* data, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  Pixbuf pixbuf;
  if (gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the image it hands out. The extra reference keeps the image alive once the
    // loader is released below.
    if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader)) pixbuf.reset(GDK_PIXBUF(g_object_ref(image)));
  } else {
    // A loader has to be closed before its last reference goes, also after a failed write. Closing
    // it a second time does no harm.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Straight RGBA rows without padding, as the context holds them.
Bytes rgba(GdkPixbuf* pixbuf) {
  // GdkPixbuf may pad its rows, so rows are found by the rowstride but only width * 4 bytes of
  // each are copied. That assumes four channels, so callers must check for alpha first.
  Bytes out;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    out.insert(out.end(), row, row + width * 4);
  }
  return out;
}

// Reads a little-endian number of up to four bytes, from the highest byte down: the bytes 01 00
// give 0, then 0 << 8 | 1 = 1. Reading past the end throws from at() and fails the test.
std::uint32_t le(const Bytes& b, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b.at(at + i);
  return value;
}
// Big-endian, as the icns format stores its lengths. The bytes are widened before the shift
// because a plain byte becomes a signed int, which 0x80 << 24 would overflow.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}

TEST(WindowIcon, TheContextCarriesA32By32RgbaImage) {
  const webview::Context context = pos::build_context();
  const webview::Icon& icon = context.window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 * 32 pixels of 4 bytes each.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  EXPECT_TRUE(icon.well_formed());
}

TEST(WindowIcon, ShowsTheBrandShardsOnALightTileWithClearCorners) {
  const webview::Icon icon = pos_window_icon();
  ASSERT_TRUE(icon.well_formed());
  // Rows run from the top, four bytes per pixel: pixel (31, 31) starts at (31 * 32 + 31) * 4 =
  // 4092, the last four of the 4096 bytes.
  auto pixel = [&](int x, int y) { return &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4]; };
  // The tile's rounded corners leave the image's corners see-through.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  // Counts opaque pixels that are clearly more red than green, and opaque pixels that are nearly
  // white. Half-transparent edge pixels count as neither.
  int shard = 0, tile = 0;
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* p = pixel(x, y);
      if (p[3] == 255 && p[0] > p[1] + 80) ++shard;
      if (p[3] == 255 && p[0] > 240 && p[1] > 240 && p[2] > 240) ++tile;
      colours.insert(std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
  }
  // Loose lower bounds out of 1024 pixels, so small changes to the drawing pass while a blank or
  // single-coloured image fails. More than 20 colours also rules out a flat picture without
  // blended edges.
  EXPECT_GT(shard, 60);
  EXPECT_GT(tile, 300);
  EXPECT_GT(colours.size(), 20u);
}

TEST(WindowIcon, IsTheSameImageAsTheBundled32PixelIcon) {
  const Bytes file = read_file(kIcons / "32x32.png");
  Pixbuf png = decode(file.data(), file.size());
  ASSERT_TRUE(png);
  // rgba() reads four bytes per pixel, so an image without alpha must stop the test here.
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png.get()));
  const webview::Icon icon = pos_window_icon();
  EXPECT_EQ(rgba(png.get()), Bytes(icon.rgba.begin(), icon.rgba.end()));
}

TEST(BundleIcons, PngFilesHaveTheirNamedSizes) {
  // "@2x" doubles the named size: 128 becomes 256 pixels.
  const std::pair<const char*, int> files[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, size] : files) {
    const Bytes file = read_file(kIcons / name);
    Pixbuf png = decode(file.data(), file.size());
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(gdk_pixbuf_get_width(png.get()), size) << name;
    EXPECT_EQ(gdk_pixbuf_get_height(png.get()), size) << name;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png.get())) << name;
  }
}

// Walks the directory of the file: a 6-byte header, 16 bytes per entry, then the images. The
// images must follow the table in entry order, without gaps, up to the last byte.
TEST(BundleIcons, IcoHoldsAPngOfEachListedSize) {
  const Bytes file = read_file(kIcons / "icon.ico");
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le(file, 0, 2), 0u);
  EXPECT_EQ(le(file, 2, 2), 1u);  // an icon, not a cursor
  const std::uint32_t count = le(file, 4, 2);
  std::set<int> sizes;
  // Where the next image has to begin. With seven entries the first one starts at 6 + 16 * 7 =
  // 118.
  std::size_t end = 6 + 16 * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // One byte cannot hold 256, so the format writes that size as 0.
    const int width = file.at(entry) == 0 ? 256 : file.at(entry);
    const int height = file.at(entry + 1) == 0 ? 256 : file.at(entry + 1);
    const std::uint32_t length = le(file, entry + 8, 4);
    const std::uint32_t offset = le(file, entry + 12, 4);
    EXPECT_EQ(offset, end) << "images follow each other";
    // Checked before decode() is given a pointer into the file. The sum is made in size_t so that
    // two large 32-bit values do not wrap round and pass.
    ASSERT_LE(std::size_t{offset} + length, file.size());
    end = offset + length;
    Pixbuf png = decode(&file[offset], length);
    ASSERT_TRUE(png) << width;
    EXPECT_EQ(gdk_pixbuf_get_width(png.get()), width);
    EXPECT_EQ(gdk_pixbuf_get_height(png.get()), height);
    sizes.insert(width);
  }
  EXPECT_EQ(end, file.size());
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(BundleIcons, IcnsHoldsAPngOfEachElementTypeSize) {
  // Several types share a pixel size, such as icp5 and ic11 with 32, so the test collects types
  // and not sizes.
  const std::map<std::string, int> type_sizes = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},  {"ic07", 128},
                                                 {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}, {"ic11", 32},
                                                 {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
  const Bytes file = read_file(kIcons / "icon.icns");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "icns");
  // The length in the header counts the whole file, its own 8 bytes included.
  EXPECT_EQ(be32(file, 4), file.size());
  std::set<std::string> types;
  std::size_t at = 8;
  while (at < file.size()) {
    const std::string type(file.begin() + at, file.begin() + at + 4);
    const std::uint32_t length = be32(file, at + 4);
    // An element's length includes its 8-byte header. A smaller value would wrap in length - 8
    // below, and a zero would keep the loop at the same place for ever.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, file.size());
    ASSERT_TRUE(type_sizes.contains(type)) << type;
    Pixbuf png = decode(&file[at + 8], length - 8);
    ASSERT_TRUE(png) << type;
    EXPECT_EQ(gdk_pixbuf_get_width(png.get()), type_sizes.at(type)) << type;
    EXPECT_EQ(gdk_pixbuf_get_height(png.get()), type_sizes.at(type)) << type;
    types.insert(type);
    at += length;
  }
  // Unknown types were refused above, so equal counts mean that every listed type was found.
  EXPECT_EQ(types.size(), type_sizes.size());
  // GdkPixbuf's own reader of the format accepts the whole file too.
  GError* error = nullptr;
  Pixbuf whole(gdk_pixbuf_new_from_file((kIcons / "icon.icns").c_str(), &error));
  EXPECT_TRUE(whole) << (error ? error->message : "");
  if (error) g_error_free(error);
}

}  // namespace
