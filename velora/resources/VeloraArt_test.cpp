/*
 * Tests the artwork by turning pixmaps into images and measuring them: coloured pixels in an area,
 * mean lightness, alpha at the corners, and whether two pictures differ. The thresholds are loose
 * where antialiasing or fonts may vary, and exact for sizes and counts. GuiEnvironment keeps an
 * application object alive around the tests, since pixmaps depend on it. PictureList's caching is
 * tested with a small counting drawer instead of real art.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "velora/resources/ButtonArt.h"
#include "velora/resources/CardArt.h"
#include "velora/resources/PanelArt.h"
#include "velora/resources/WindowIcon.h"

namespace {

// Pixmaps need a GUI application; one lives for the whole test run.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QGuiApplication keeps references to argc and argv, which must stay valid for
    // as long as it lives.
    static int argc = 1;
    static char name[] = "velora_resources_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application while main is still running, not during the destruction of static
  // objects.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QGuiApplication> app_;
};
// The variable is there so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// One fixed format, so that comparisons and colour reads do not depend on the format the platform
// uses for pixmaps.
QImage ImageOf(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// Pixels that are plainly the red of hearts and diamonds, within `area`.
int RedPixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Edge pixels blended with the white paper have too much green and blue to count, so the
      // result is somewhat lower than the area the symbol covers.
      if (c.alpha() == 255 && c.red() > 150 && c.green() < 80 && c.blue() < 80) ++count;
    }
  }
  return count;
}

// Transparent pixels read as black and count as lightness 0, so the clear corners lower the mean a
// little.
double MeanLightness(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).lightnessF();
  return sum / (image.width() * image.height());
}

TEST(CardArt, FiftyThreePicturesOfCardSizeAtEveryPixelRatio) {
  for (const qreal ratio : {1.0, 2.0}) {
    const PictureList cards = MakeCardPictures(ratio);
    ASSERT_EQ(cards.Count(), 53);
    EXPECT_EQ(cards.Size(), QSize(73, 97));
    for (int i = 0; i < cards.Count(); ++i) {
      const QPixmap& picture = cards.Picture(i);
      EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(73, 97)) << i;
      // At ratio 2 this expects 146 x 194 real pixels, while the logical size above stays 73 x 97.
      EXPECT_EQ(picture.size(), QSize(73, 97) * ratio) << i;
    }
  }
}

TEST(CardArt, FacesFollowTheOrderedDeckWithRedHeartsAndDiamonds) {
  const PictureList cards = MakeCardPictures(1.0);
  struct Case {
    int index;
    const char* card;
    bool red;
  };
  // The first and last card of each suit, where a slip of one in the index arithmetic would show,
  // and two court cards.
  const Case cases[] = {{1, "2H", true},   {10, "JH", true},  {13, "AH", true},  {14, "2S", false},
                        {26, "AS", false}, {27, "2D", true},  {39, "AD", true},  {40, "2C", false},
                        {50, "QC", false}, {52, "AC", false}};
  for (const Case& c : cases) {
    // The corner index (rank and small suit) takes the suit's colour.
    const int red = RedPixels(ImageOf(cards.Picture(c.index)), QRect(0, 0, 18, 30));
    if (c.red) {
      EXPECT_GT(red, 20) << c.card;
    } else {
      EXPECT_EQ(red, 0) << c.card;
    }
  }
}

TEST(CardArt, EveryPictureIsDistinctAndTheBackIsDark) {
  const PictureList cards = MakeCardPictures(1.0);
  std::vector<QImage> images;
  for (int i = 0; i < cards.Count(); ++i) images.push_back(ImageOf(cards.Picture(i)));
  // Compares each unordered pair once, 53 * 52 / 2 = 1378 in all, so two indexes that lead to the
  // same drawing are caught.
  for (std::size_t a = 0; a < images.size(); ++a)
    for (std::size_t b = a + 1; b < images.size(); ++b) EXPECT_NE(images[a], images[b]) << a << " vs " << b;

  // Faces are mostly white paper, the back mostly a dark field.
  EXPECT_LT(MeanLightness(images[0]), 0.45);
  for (std::size_t i = 1; i < images.size(); ++i) EXPECT_GT(MeanLightness(images[i]), 0.6) << i;
}

// Pixels of lettering or pips (dark or strongly coloured, unlike the white
// paper and the pale gold of the court frames) in `area`, given in card
// pixels of a picture drawn at `ratio`.
int InkPixels(const QImage& image, const QRectF& area, qreal ratio) {
  // A QRect built from two points includes both, hence the -1. The area (17, 47, 26, 1) at ratio 4
  // becomes columns 68 to 171 and rows 188 to 191.
  const QRect pixels(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                     QPoint(qRound(area.right() * ratio) - 1, qRound(area.bottom() * ratio) - 1));
  int count = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Red and green are enough to tell ink from background: the deepest gold of the frame still
      // has 222 in its lower one, while the suit red has 22 and the black 24.
      if (c.alpha() == 255 && qMin(c.red(), c.green()) < 150) ++count;
    }
  }
  return count;
}

TEST(CardArt, CourtLettersEndAboveTheMiddleRule) {
  // The enlargement turns the strip tested below, one unit high, into four rows of pixels, so a
  // slight overrun of a letter can be seen.
  constexpr qreal kRatio = 4;
  const PictureList cards = MakeCardPictures(kRatio);
  // Jack, queen and king of each suit: the rule across the frame lies at
  // y 48.5, and the upper letter, the tails of "J" and "Q" included, ends
  // clear above it.
  for (int suit = 0; suit < 4; ++suit) {
    for (int rank = 11; rank <= 13; ++rank) {
      // Inverts the split in MakeCardPictures: the jack of hearts is 0 + 11 - 1 = 10 and the king
      // of clubs 39 + 13 - 1 = 51.
      const int index = suit * 13 + rank - 1;
      const QImage face = ImageOf(cards.Picture(index));
      // The strip from y 47 to 48 ends just above the rule, whose 0.8-wide line begins at 48.1.
      // Across, it stays inside the frame and is centred on x 30 like the letter.
      EXPECT_EQ(InkPixels(face, QRectF(17, 47, 26, 1), kRatio), 0) << "picture " << index;
    }
  }
}

TEST(CardArt, CornersAreRoundedAndTransparent) {
  const QImage back = ImageOf(MakeCardPictures(1.0).Picture(0));
  for (const QPoint corner : {QPoint(0, 0), QPoint(72, 0), QPoint(0, 96), QPoint(72, 96)})
    EXPECT_EQ(back.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
  // This point lies on the paper border above the blue field, so the card is opaque right up to
  // its edge and not just in the middle.
  EXPECT_EQ(back.pixelColor(36, 2).alpha(), 255);
}

TEST(CardArt, SuitPathsFitTheUnitBoxAndUnknownSuitsAreEmpty) {
  for (const char suit : {'H', 'S', 'D', 'C'}) {
    // boundingRect measures the curves themselves and not their control points; the heart has
    // control points at y -0.56, outside the box allowed below.
    const QRectF box = SuitPath(suit).boundingRect();
    EXPECT_FALSE(box.isEmpty()) << suit;
    EXPECT_TRUE(QRectF(-0.51, -0.51, 1.02, 1.02).contains(box)) << suit;
  }
  EXPECT_TRUE(SuitPath('X').isEmpty());
}

TEST(ButtonArt, SeventeenPicturesWithLitBrighterThanDark) {
  const PictureList buttons = MakeButtonPictures(2.0);
  ASSERT_EQ(buttons.Count(), 17);
  for (int i = 0; i < buttons.Count(); ++i)
    EXPECT_EQ(buttons.Picture(i).deviceIndependentSize().toSize(), QSize(73, 20)) << i;

  namespace bp = button_picture;
  // NEW has no dark picture of its own, so it is compared with the dark DEAL button whose place it
  // takes.
  const std::pair<int, int> darkAndLit[] = {{bp::kBetOneDark, bp::kBetOneLit}, {bp::kBetMaxDark, bp::kBetMaxLit},
                                            {bp::kDealDark, bp::kDealLit},     {bp::kHoldDark, bp::kHoldLit},
                                            {bp::kDoubleDark, bp::kDoubleLit}, {bp::kTakeDark, bp::kTakeLit},
                                            {bp::kHigherDark, bp::kHigherLit}, {bp::kLowerDark, bp::kLowerLit},
                                            {bp::kDealDark, bp::kNewLit}};
  // The margin of 0.1 asks for a difference that can be seen, not just a rounding effect.
  for (const auto& [dark, lit] : darkAndLit)
    EXPECT_LT(MeanLightness(ImageOf(buttons.Picture(dark))) + 0.1, MeanLightness(ImageOf(buttons.Picture(lit))))
        << dark << " vs " << lit;

  // Each picture carries its own lettering.
  for (int a = 0; a < buttons.Count(); ++a)
    for (int b = a + 1; b < buttons.Count(); ++b)
      EXPECT_NE(ImageOf(buttons.Picture(a)), ImageOf(buttons.Picture(b))) << a << " vs " << b;
}

TEST(PictureList, DrawsEachPictureOnceAndOnlyWhenAskedFor) {
  std::vector<int> drawn(3, 0);
  // The drawer counts its calls per index through a reference, so the vector is declared before
  // the list and outlives it.
  const PictureList list(QSize(4, 2), 3, [&](int index) {
    ++drawn[static_cast<std::size_t>(index)];
    QPixmap picture(4, 2);
    picture.fill(QColor(index * 100, 0, 0));
    return picture;
  });
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(drawn, std::vector<int>({0, 0, 0}));

  // The cache key identifies a pixmap's content, and a newly drawn pixmap would get another key
  // even if it looked the same.
  const qint64 first = list.Picture(1).cacheKey();
  EXPECT_EQ(list.Picture(1).cacheKey(), first) << "drawn anew";
  EXPECT_EQ(ImageOf(list.Picture(1)).pixelColor(0, 0), QColor(100, 0, 0));
  EXPECT_TRUE(list.Picture(3).isNull());
  // Index 1 was requested several times but drawn once, the neighbours stayed undrawn, and the
  // request for index 3 never reached the drawer, where it would have run past the vector.
  EXPECT_EQ(drawn, std::vector<int>({0, 1, 0}));
}

TEST(PictureList, OutOfRangeIndexGivesANullPicture) {
  const PictureList buttons = MakeButtonPictures(1.0);
  // Tests both sides of the valid range, 0 to 16: one below, one past the end, and then the last
  // index itself.
  EXPECT_TRUE(buttons.Picture(-1).isNull());
  EXPECT_TRUE(buttons.Picture(17).isNull());
  EXPECT_FALSE(buttons.Picture(16).isNull());
}

TEST(PanelArt, TealBodyWithTransparentRoundedCorners) {
  const QImage panel = ImageOf(MakePanelPicture(QSize(186, 167), 1.0));
  EXPECT_EQ(panel.size(), QSize(186, 167));
  EXPECT_EQ(panel.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(panel.pixelColor(185, 166).alpha(), 0);
  // Halfway down the gradient the colour is about (0, 131, 129), well inside the limits that
  // follow.
  const QColor middle = panel.pixelColor(93, 83);
  EXPECT_EQ(middle.alpha(), 255);
  EXPECT_LT(middle.red(), 40);
  EXPECT_GT(middle.green(), 90);
  EXPECT_GT(middle.blue(), 90);
}

// At ratio 2 the compared rows 160 to 219 are y 80 to 110 of the panel, below the line of text
// whose box ends at y 70.
TEST(PanelArt, TitlePanelAddsTheNameToThePlainPanel) {
  const QImage plain = ImageOf(MakePanelPicture(QSize(233, 124), 2.0));
  const QImage title = ImageOf(MakeTitlePanelPicture(QSize(233, 124), 2.0));
  EXPECT_EQ(title.size(), QSize(466, 248));
  EXPECT_NE(title, plain);
  // The lower part, where the message shows, stays plain teal.
  EXPECT_EQ(title.copy(0, 160, 466, 60), plain.copy(0, 160, 466, 60));
}

TEST(WindowIcon, OffersSmallAndLargeSizes) {
  const QIcon icon = MakeWindowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(16).size(), QSize(16, 16));
  // QIcon may return a pixmap smaller than requested but does not enlarge one, so an exact 256
  // shows that the icon really offers that size.
  EXPECT_EQ(icon.pixmap(256).size(), QSize(256, 256));
}

}  // namespace
