/*
 * Renders the icons and the welcome picture and checks sizes, single pixels and mutual differences
 * instead of comparing with stored images. Each test builds its own QGuiApplication, which pixmaps
 * need; it is local, so it is gone before the next test makes another.
 */
#include "install/resources/Icons.h"

#include "install/resources/WelcomeBitmap.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace install {
namespace {

TEST(Icons, InstallerIconIsDrawnAtBothWindowSizes) {
  int argc = 1;
  char name[] = "install_resources_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  const QIcon icon = LoadIcon(icons::kInstaller);
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32}) {
    const QImage image = icon.pixmap(size, size).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    // Transparent corner, painted centre.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Samples the upper middle, (8, 4) at size 16, which lies well inside the disc and must be
    // fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 4)), 255);
  }
  EXPECT_TRUE(LoadIcon(999).isNull());
}

TEST(Icons, DirectoryPicturesAreDrawnAndTellApart) {
  int argc = 1;
  char name[] = "install_resources_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  std::vector<QImage> drawn;
  for (int number = icons::kClosedFolder; number <= icons::kNetworkDrive; ++number) {
    const QIcon icon = LoadIcon(number);
    ASSERT_FALSE(icon.isNull()) << number;
    const QImage image = icon.pixmap(16, 16).toImage();
    EXPECT_EQ(image.size(), QSize(16, 16)) << number;
    for (std::size_t other = 0; other < drawn.size(); ++other) {
      // The addition binds tighter than the stream operator, so index 2 is reported as icon 116.
      EXPECT_NE(image, drawn[other]) << number << " looks like " << icons::kClosedFolder + other;
    }
    drawn.push_back(image);
  }
  // Tests the numbers just outside the range, 113 and 121.
  EXPECT_TRUE(LoadIcon(icons::kClosedFolder - 1).isNull());
  EXPECT_TRUE(LoadIcon(icons::kNetworkDrive + 1).isNull());

  const QImage welcome = WelcomeBitmap().toImage();
  EXPECT_EQ(welcome.size(), QSize(bitmaps::kWelcomeWidth, bitmaps::kWelcomeHeight));
  EXPECT_NE(welcome.pixel(2, 2), welcome.pixel(2, bitmaps::kWelcomeHeight - 20));  // sky above the sea
}

}  // namespace
}  // namespace install
