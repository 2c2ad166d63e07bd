// The bundle icons that the build settings list, read from config/icons/ as a packager would, and
// the window icon compiled into the program, which is the same artwork's 16-pixel picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "fixtures/temp_dir.hpp"

namespace qs::config {
namespace {

namespace fs = std::filesystem;

// Reads four bytes starting at at as an unsigned 32-bit number, most significant first, the order
// PNG and ICNS headers use; the caller keeps at+4 within b.
std::uint32_t big_endian(const std::string& b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 |
         std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

std::uint32_t little_endian(const std::string& b, std::size_t at, std::size_t bytes) {
  std::uint32_t v = 0;
  // Walks from the last byte down to the first so the last byte ends up most significant; bytes
  // 0x01 0x02 with bytes=2 give 0x0201.
  for (std::size_t i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string icon_file(const std::string& name) {
  return testing::read_file(fs::path(QS_CONFIG_DIR) / name);
}

std::vector<std::string> listed_icons() {
  std::vector<std::string> names;
  std::istringstream in(QS_BUNDLE_ICONS);
  for (std::string name; std::getline(in, name, ',');) names.push_back(name);
  return names;
}

TEST(BundleIcons, TheSettingsListTheFiveIconsOfThePackage) {
  EXPECT_EQ(listed_icons(), (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
}

TEST(BundleIcons, ThePngsAreSquareRgbaPicturesOfTheSizeTheirNamesSay) {
  const std::map<std::string, std::uint32_t> sizes = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& [name, size] : sizes) {
    const std::string png = icon_file(name);
    // 33 bytes hold the 8-byte signature plus the whole IHDR chunk (4 length, 4 type, 13 data and
    // 4 check bytes), so the reads up to offset 25 stay in range.
    ASSERT_GE(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    EXPECT_EQ(big_endian(png, 16), size) << name;
    EXPECT_EQ(big_endian(png, 20), size) << name;
    EXPECT_EQ(png[24], 8) << name << ": bit depth";
    EXPECT_EQ(png[25], 6) << name << ": colour type (RGBA)";
  }
}

TEST(BundleIcons, TheIcnsFamilyHoldsEverySizeFrom16To512) {
  const std::string icns = icon_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The header's second word holds the whole file's length, so it must equal the number of bytes
  // read.
  EXPECT_EQ(big_endian(icns, 4), icns.size());
  std::set<std::string> types;
  // Each chunk starts with a four-byte type and a four-byte length that counts that header, so a
  // length below 8 would stall the walk and one past the end would read outside the file.
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    const std::uint32_t length = big_endian(icns, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    types.insert(icns.substr(at, 4));
    at += length;
  }
  // 16, 32 and 128 pixels as RGB with an 8-bit mask each, 256 and 512 as PNG.
  for (const char* type : {"is32", "s8mk", "il32", "l8mk", "it32", "t8mk", "ic08", "ic09"}) {
    EXPECT_TRUE(types.contains(type)) << type;
  }
}

struct IcoEntry {
  unsigned size;  // 256 is written as 0
  std::string data;
};

std::vector<IcoEntry> ico_entries(const std::string& ico) {
  std::vector<IcoEntry> out;
  // Anything shorter than the 6-byte header, or with a non-zero reserved word or a type other than
  // 1, yields no entries.
  if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) return out;
  const std::uint32_t count = little_endian(ico, 4, 2);
  // Directory entries are 16 bytes each after the header; the loop stops early if the file ends
  // before the stated count is reached.
  for (std::uint32_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    const unsigned width = static_cast<unsigned char>(ico[at]);
    const std::uint32_t bytes = little_endian(ico, at + 8, 4);
    const std::uint32_t offset = little_endian(ico, at + 12, 4);
    // An image that runs past the end of the file discards every entry, not only this one.
    if (offset + bytes > ico.size()) return {};
    out.push_back({width == 0 ? 256 : width, ico.substr(offset, bytes)});
  }
  return out;
}

TEST(BundleIcons, TheIcoHoldsTheSizesWindowsShowsFrom16To256) {
  std::set<unsigned> sizes;
  for (const IcoEntry& e : ico_entries(icon_file("icons/icon.ico"))) sizes.insert(e.size);
  EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 256}));
}

TEST(WindowIcon, IsThe16PixelPictureOfTheBundleIconsArtwork) {
  const std::vector<IcoEntry> entries = ico_entries(icon_file("icons/icon.ico"));
  const IcoEntry* small = nullptr;
  // If several entries are 16 pixels, the last one in the directory is kept.
  for (const IcoEntry& e : entries) small = e.size == 16 ? &e : small;
  ASSERT_NE(small, nullptr);
  // A 32-bit device-independent bitmap: BGRA rows bottom to top after a 40-byte header.
  const std::string& bmp = small->data;
  ASSERT_GE(bmp.size(), 40u + 16 * 16 * 4);
  ASSERT_EQ(little_endian(bmp, 0, 4), 40u);
  ASSERT_EQ(little_endian(bmp, 14, 2), 32u);
  const WindowIcon icon = window_icon();
  int opaque = 0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // The bitmap stores rows bottom to top, so icon row y comes from stored row 15-y: for y=0,
      // x=0 that is 40 + (15*16+0)*4 = 1000.
      const std::size_t from = 40 + static_cast<std::size_t>(((15 - y) * 16 + x) * 4);
      const std::uint8_t* px = &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      const auto channel = [&](int i) { return static_cast<unsigned char>(bmp[from + i]); };
      // Alpha must match at every pixel; colour is compared only where alpha is non-zero, so the
      // colour bytes of fully transparent pixels are ignored.
      ASSERT_EQ(px[3], channel(3)) << "alpha at " << x << "," << y;
      if (px[3] == 0) continue;
      ++opaque;
      // The bitmap's bytes run blue, green, red, alpha, so red comes from its third byte and blue
      // from its first.
      EXPECT_EQ(px[0], channel(2)) << "red at " << x << "," << y;
      EXPECT_EQ(px[1], channel(1)) << "green at " << x << "," << y;
      EXPECT_EQ(px[2], channel(0)) << "blue at " << x << "," << y;
    }
  }
  EXPECT_GT(opaque, 150);  // a picture, not an empty square
}

}  // namespace
}  // namespace qs::config
