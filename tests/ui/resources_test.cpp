// The committed resource files: the app icon and the Info.plist that names it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCES = OLVARO_RESOURCE_SOURCES;

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

TEST(AppIcon, TheIcnsFileHoldsAPngForEverySizeMacOsAsksFor) {
  const std::string file = test::read_file(SOURCES / "GetOlvaro.icns");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(file.substr(0, 4), "icns");
  EXPECT_EQ(big_endian(file, 4), file.size()) << "the header's length is the file's";

  // 16 to 512 points, each at 1x and 2x.
  const std::map<std::string, int> expected{
      {"icp4", 16},   {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
      {"ic10", 1024}, {"ic11", 32}, {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
  std::map<std::string, int> found;
  std::size_t at = 8;
  while (at + 8 <= file.size()) {
    const std::string type = file.substr(at, 4);
    const std::uint32_t length = big_endian(file, at + 4);
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, file.size()) << type;
    const std::string png = file.substr(at + 8, length - 8);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << type;
    const QImage image = QImage::fromData(QByteArray::fromStdString(png), "PNG");
    EXPECT_EQ(image.width(), image.height()) << type;
    EXPECT_TRUE(image.hasAlphaChannel()) << type << ": the rounded square's corners are clear";
    EXPECT_FALSE(found.count(type)) << type << " twice";
    found[type] = image.width();
    at += length;
  }
  EXPECT_EQ(at, file.size()) << "the entries fill the file exactly";
  EXPECT_EQ(found, expected);
}

TEST(AppIcon, InfoPlistNamesTheIconAndAsksForTheLightAppearance) {
  const std::string plist = test::read_file(SOURCES / "Info.plist.in");
  std::smatch icon;
  ASSERT_TRUE(std::regex_search(
      plist, icon, std::regex(R"(<key>CFBundleIconFile</key>\s*<string>([^<]+)</string>)")));
  EXPECT_EQ(icon[1], "GetOlvaro.icns");
  EXPECT_TRUE(fs::exists(SOURCES / icon[1].str()));
  EXPECT_TRUE(std::regex_search(
      plist, std::regex(R"(<key>NSRequiresAquaSystemAppearance</key>\s*<true/>)")));
}

}  // namespace
}  // namespace olvaro
