/*
 * Checks the string form of the flags, the picture table and the effect of both apply functions on
 * real widgets. The widget tests share a fixture that wires only flags 1 and 12, so the other
 * indexes run through the path for a missing control.
 */
#include "velora/window/Velora1CodePas.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "velora/resources/ButtonArt.h"
#include "velora/widgets/PictureControl.h"

namespace {

namespace bp = button_picture;

TEST(Velora1CodePas, BitStringsRoundTripAndOnlyOneIsTrue) {
  TControlFlags flags;
  // The first, a middle and the last flag land at string positions 0, 7 and 13.
  flags[1] = flags[8] = flags[14] = true;
  EXPECT_EQ(FlagsToBits(flags), "10000001000001");
  EXPECT_EQ(BitsToFlags("10000001000001"), flags);

  // Anything but "1" is false, and missing characters too.
  const TControlFlags fromOdd = BitsToFlags("x1T");
  for (std::size_t i = 1; i <= 14; ++i) EXPECT_EQ(fromOdd[i], i == 2) << i;
}

TEST(Velora1CodePas, FlagPicturesFollowTheButtonTable) {
  const TFlagControls pictures = FlagPictures();
  struct Row {
    std::size_t index;
    int lit, dark;
  };
  // From flag 8 on the expected pictures are plain numbers, so renumbering the constants in the
  // button art fails this test.
  const Row rows[] = {{1, bp::kHoldLit, bp::kHoldDark},    {5, bp::kHoldLit, bp::kHoldDark}, {6, -1, -1},
                      {7, -1, -1},                         {8, 9, 8},                        {9, 11, 10},
                      {10, 1, 0},                          {11, 3, 2},                       {12, 5, 4},
                      {13, 14, 13},                        {14, 16, 15}};
  for (const Row& row : rows) {
    EXPECT_EQ(pictures[row.index].litPicture, row.lit) << row.index;
    EXPECT_EQ(pictures[row.index].darkPicture, row.dark) << row.index;
  }
}

// Two flag controls on a parent: a hold marker with its card (index 1) and
// the deal button (index 12).
class GlueTest : public ::testing::Test {
 protected:
  // The parent owns the three controls and deletes them. A QApplication must exist before the
  // fixture is built, as for any widget.
  GlueTest() {
    buttons = MakeButtonPictures(1.0);
    marker = new PictureControl(&buttons, &parent);
    card = new PictureControl(nullptr, &parent);
    deal = new PictureControl(&buttons, &parent);
    controls = FlagPictures();
    controls[1].image = marker;
    controls[1].card = card;
    controls[12].image = deal;
    // Every light counts as lit at first, so an all-dark string is a change for each wired
    // control.
    memory.fill(true);
  }

  QWidget parent;
  PictureList buttons;
  PictureControl* marker;
  PictureControl* card;
  PictureControl* deal;
  TFlagControls controls;
  TControlFlags memory;
};

TEST_F(GlueTest, EnablingAMarkerEnablesItsCard) {
  // Widgets start enabled, so the marker already matches and is skipped along with its card; only
  // the deal button changes. The second string then flips all three.
  ApplyEnabledButtons(controls, "10000000000000");
  EXPECT_TRUE(marker->isEnabled());
  EXPECT_TRUE(card->isEnabled());
  EXPECT_FALSE(deal->isEnabled());
  ApplyEnabledButtons(controls, "00000000000100");
  EXPECT_FALSE(marker->isEnabled());
  EXPECT_FALSE(card->isEnabled());
  EXPECT_TRUE(deal->isEnabled());
}

TEST_F(GlueTest, LightsRepaintOnlyWhatChanged) {
  ApplyLights(controls, "00000000000000", memory);  // all remembered lit: every picture goes dark
  EXPECT_EQ(marker->PictureIndex(), bp::kHoldDark);
  EXPECT_EQ(deal->PictureIndex(), bp::kDealDark);

  deal->SetPictureIndex(bp::kNewLit);  // the NEW button, painted outside the lights
  // Flag 12 was remembered as dark and is dark again, so ApplyLights passes over the deal button.
  ApplyLights(controls, "10000000000000", memory);
  EXPECT_EQ(marker->PictureIndex(), bp::kHoldLit);
  EXPECT_EQ(deal->PictureIndex(), bp::kNewLit);  // unchanged light, not repainted

  // Now flag 12 goes from 0 to 1, and the lit picture replaces the one painted by hand.
  ApplyLights(controls, "10000000000100", memory);
  EXPECT_EQ(deal->PictureIndex(), bp::kDealLit);
  EXPECT_EQ(FlagsToBits(memory), "10000000000100");
}

}  // namespace
