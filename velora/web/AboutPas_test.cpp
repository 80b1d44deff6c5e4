/*
 * Tests the about box and the hidden credits on real Qt widgets, with simulated clicks and keys.
 * The fixture points the settings at an empty folder before each test body runs, so a box built
 * there shows the default web address. The about box is opened with show, which returns at once;
 * the credits box blocks instead, so its test first registers a handler that reads and closes it.
 */
#include "velora/web/AboutPas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "velora/widgets/WidgetTestSupport.h"

namespace {

class AboutTest : public ::testing::Test {
 protected:

  void SetUp() override {
    // The base address comes from a settings file of this test alone.
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  QTemporaryDir config_;
};

TEST_F(AboutTest, CreditsOnlyForShiftCtrlAndTheRightButton) {
  // The second row adds the left button and Alt, which must not spoil the gesture; each false row
  // lacks at least one of the three things needed.
  const struct {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    bool credits;
  } cases[] = {
      {Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, true},
      {Qt::RightButton | Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, true},
      {Qt::RightButton, Qt::ShiftModifier, false},
      {Qt::RightButton, Qt::ControlModifier, false},
      {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, false},
      {Qt::MiddleButton, Qt::ShiftModifier | Qt::ControlModifier, false},
      {Qt::RightButton, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCreditsGesture(c.buttons, c.modifiers), c.credits)
        << c.buttons.toInt() << " " << c.modifiers.toInt();
  }
}

TEST_F(AboutTest, CreditsBoxShowsTheFiveLines) {
  QString shown;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  ShowCredits(nullptr);
  // split keeps empty parts, so the blank third line counts among the five.
  const QStringList lines = shown.split('\n');
  ASSERT_EQ(lines.size(), 5) << shown.toStdString();
  EXPECT_EQ(lines[0], "Design and Development");
  EXPECT_FALSE(lines[1].isEmpty());
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Documentation");
  EXPECT_FALSE(lines[4].isEmpty());
}

TEST_F(AboutTest, LinkShowsTheBaseAndOpensTheGamePage) {
  TFormAbout about;
  std::vector<QUrl> opened;
  // Takes the place of the browser and records the address, so the exact link can be compared.
  about.SetWebPageOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  about.show();

  EXPECT_EQ(about.LabelInfo3->text(), velora::DefaultWebBase() + "/velora/");
  QTest::mouseClick(about.LabelInfo3, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));

  ASSERT_EQ(opened.size(), 1u);
  // The label shows the folder alone, while the click opens index.php in it.
  EXPECT_EQ(opened[0], QUrl(velora::DefaultWebBase() + "/velora/index.php"));
  EXPECT_TRUE(opened[0].query().isEmpty());
  EXPECT_TRUE(about.isVisible()) << "the link closed the box";

  // A press that began elsewhere and is let go over the link is no click.
  QTest::mouseRelease(about.LabelInfo3, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AboutTest, BoxHasItsSizeTextsAndAPictureOfACard) {
  TFormAbout about;
  EXPECT_EQ(about.size(), QSize(337, 150));
  EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(about.LabelName->text(), "Velora 1.0");
  EXPECT_TRUE(about.LabelThanks1->text().startsWith("Special thanks goes to "));
  EXPECT_EQ(about.LabelThanks2->text(), "for his work on the documentation.");
  EXPECT_EQ(about.ButtonClose->text(), "&Close");
  EXPECT_TRUE(about.ButtonClose->isDefault());

  // Every centred line fits the width it is centred in.
  for (const QLabel* label : {about.LabelName, about.LabelCopy, about.LabelThanks1, about.LabelThanks2}) {
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), 241) << label->text().toStdString();
  }

  const QImage card = about.ImageCard->pixmap().toImage();
  ASSERT_EQ(card.size(), QSize(73, 97));
  EXPECT_EQ(qAlpha(card.pixel(0, 0)), 0) << "the corners are rounded off";
  // Row 10 lies between the outer outline and the inner frame, which starts at 14.5, so it must be
  // bare white. The point (36, 60) falls in the stem of the spade, which runs from y 53 to 61.
  EXPECT_EQ(card.pixelColor(36, 10), QColor(Qt::white));
  EXPECT_NE(card.pixelColor(36, 60), QColor(Qt::white)) << "no artwork in the middle";
}

TEST_F(AboutTest, CloseButtonAndEscapeCloseTheBox) {
  TFormAbout about;
  about.show();
  QTest::mouseClick(about.ButtonClose, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  // The same object is shown again, so Escape is tried on a box that has already been closed once.
  about.show();
  QTest::keyClick(&about, Qt::Key_Escape);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
