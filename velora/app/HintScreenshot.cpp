// Takes the README's picture of the hint: the real window with a dealt hand,
// the advised hold framed and both expected values shown.
//
//   velora_hint_screenshot <file.png>     (on a display, e.g. under xvfb-run)

#include <QApplication>
#include <QTimer>
#include <bit>
#include <cstdio>

#include "velora/engine/EngineClock.h"
#include "velora/engine/PokerEngineAdvisor.h"
#include "velora/window/Velora1Pas.h"
#include "velora/window/WindowScreenshot.h"

namespace {

// A clock that stands still, so the shuffle deals the chosen hand.
class FixedClock final : public EngineClock {
 public:
  std::uint32_t MillisecondsOfDayUtc() const override { return now; }
  std::uint32_t now = 0;
};

// A time of day whose first deal of a game holds no win yet is worth a
// four-card draw: a hand where the advice teaches something.
std::uint32_t InstructiveDeal() {
  for (std::uint32_t now = 0;; ++now) {
    FixedClock clock;
    clock.now = now;
    TPokerEngineCards cards(clock);
    cards.ResetDeck();
    cards.DealCards();
    const THoldAnalysis analysis =
        AnalyseHolds({cards.HandCard(1), cards.HandCard(2), cards.HandCard(3), cards.HandCard(4), cards.HandCard(5)},
                     {{1, 2, 3, 4, 6, 9, 25, 50, 250}}, 1);
    if (cards.GetWinIndex() == 0 && std::popcount(unsigned(analysis.best)) == 4) return now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velora_hint_screenshot <file.png>\n");
    return 2;
  }
  FixedClock clock;
  clock.now = InstructiveDeal();
  TForm1::Timing timing = TForm1::Timing::Real();
  timing.clock = &clock;
  TForm1 form(std::move(timing));
  form.show();
  form.ImageDealClick();  // NEW
  form.ImageDealClick();  // the deal
  form.ImageCardClick(1); // the player's own idea of a hold
  form.ToggleHint();
  SaveScreenshotWhenShown(form, QString::fromLocal8Bit(argv[1]), 10'000, [](bool saved) {
    QCoreApplication::exit(saved ? 0 : 1);
  });
  QTimer::singleShot(20'000, &app, [] { QCoreApplication::exit(2); });
  return app.exec();
}
