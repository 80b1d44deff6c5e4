#include "install/resources/Icons.h"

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
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 4)), 255);
  }
  EXPECT_TRUE(LoadIcon(999).isNull());
}

}  // namespace
}  // namespace install
