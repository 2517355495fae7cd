#include "platform/windows/notify_tray.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "desktop/tray_icon.hpp"

namespace tallyjot {
namespace {

TEST(NotifyTray, DecodesTheProgramsIcon) {
  NotifyTrayHost host;
  auto image = host.decode_png(tray_icon_png());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 518);
  EXPECT_EQ(image->height, 518);
  ASSERT_EQ(image->pixels.size(), 518u * 518u * 4u);
  // A corner outside the rounded tile is clear; the middle of the tile is not.
  EXPECT_EQ(image->pixels[3], 0);
  std::size_t middle = (259u * 518u + 120u) * 4u;
  EXPECT_EQ(image->pixels[middle + 3], 255);

  std::vector<std::uint8_t> damaged(tray_icon_png().begin(), tray_icon_png().begin() + 100);
  EXPECT_FALSE(host.decode_png(damaged).ok());
  EXPECT_FALSE(host.decode_png({}).ok());
}

TEST(NotifyTray, IconIsScaledByAveragingVisiblePixels) {
  // Left half opaque red, right half clear: the clear half adds no colour.
  RgbaImage image{4, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      bool red = x < 2;
      image.pixels.insert(image.pixels.end(), {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255),
                                               std::uint8_t(red ? 255 : 0)});
    }
  }
  RgbaImage one = scale_image(image, 1);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  RgbaImage two = scale_image(image, 2);
  EXPECT_EQ(two.pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tallyjot
