// How fast the strategy advisor analyses a deal (all 32 holds, every draw),
// one core: 10,000 seeded random deals at Velora's pay table, each timed on
// its own, with the median, the 99th percentile and the worst case. For scale,
// the same analysis done the plain way (every draw of every hold dealt out and
// ranked by the engine's CalcWinIndex) on the first few deals, and the ratio.
//
//   bench_advisor [deals] [plain deals]     (default 10000 and 3)

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "velora/engine/PokerEngineAdvisor.h"
#include "velora/engine/PokerEngineCards.h"

namespace {

using Clock = std::chrono::steady_clock;

const TWinCredits kVeloraTable = {{1, 2, 3, 4, 6, 9, 25, 50, 250}};

std::vector<TFiveCards> SeededDeals(int count) {
  std::mt19937 random(28);
  std::vector<TFiveCards> deals;
  std::array<int, 52> deck{};
  for (int i = 0; i < 52; ++i) deck[static_cast<std::size_t>(i)] = i + 1;
  for (int d = 0; d < count; ++d) {
    std::shuffle(deck.begin(), deck.end(), random);
    TFiveCards cards;
    for (std::size_t i = 0; i < 5; ++i) cards[i] = OrderedDeck[static_cast<std::size_t>(deck[i])];
    deals.push_back(cards);
  }
  return deals;
}

// Every draw of every hold, one by one: the best hold's expected value.
double PlainBestEv(const TFiveCards& dealt) {
  std::vector<TCardCode> unseen;
  for (TCardCode code : OrderedDeck) {
    if (std::find(dealt.begin(), dealt.end(), code) == dealt.end()) unseen.push_back(code);
  }
  double best = -1;
  for (int mask = 0; mask < HoldCount; ++mask) {
    TFiveCards hand;
    std::size_t held = 0;
    for (std::size_t slot = 0; slot < 5; ++slot) {
      if (mask >> slot & 1) hand[held++] = dealt[slot];
    }
    std::uint64_t paid = 0, draws = 0;
    const auto draw = [&](auto&& self, std::size_t position, std::size_t from) -> void {
      if (position == 5) {
        const std::uint8_t winIndex = CalcWinIndex(hand);
        paid += winIndex > 0 ? kVeloraTable[winIndex] : 0;
        ++draws;
        return;
      }
      for (std::size_t i = from; i < unseen.size(); ++i) {
        hand[position] = unseen[i];
        self(self, position + 1, i + 1);
      }
    };
    draw(draw, held, 0);
    best = std::max(best, static_cast<double>(paid) / static_cast<double>(draws));
  }
  return best;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// CPU time of this thread in milliseconds: what the analysis itself costs,
// without the time other processes of a busy machine take from it.
double ThreadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Spread {
  double median, p99, worst;
};
Spread SpreadOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  const int plainCount = argc > 2 ? std::max(0, std::atoi(argv[2])) : 3;
  const std::vector<TFiveCards> deals = SeededDeals(count);

  std::vector<double> wall;
  std::vector<double> cpu;
  wall.reserve(deals.size());
  cpu.reserve(deals.size());
  double checksum = 0;
  for (const TFiveCards& deal : deals) {
    const double cpuStart = ThreadCpuMilliseconds();
    const auto start = Clock::now();
    const THoldAnalysis analysis = AnalyseHolds(deal, kVeloraTable, 1);
    wall.push_back(Milliseconds(Clock::now() - start));
    cpu.push_back(ThreadCpuMilliseconds() - cpuStart);
    checksum += analysis.holds[analysis.best].ev;
  }
  const Spread w = SpreadOf(wall);
  const Spread c = SpreadOf(cpu);
  const double median = w.median;
  std::printf("advisor: %d seeded deals, 32 holds each, every draw counted exactly, one core\n", count);
  std::printf("  wall time per deal: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", w.median, w.p99,
              w.worst);
  std::printf("  CPU time per deal:  median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", c.median, c.p99,
              c.worst);
  std::printf("  (mean EV of the best hold: %.5f credits per credit bet)\n", checksum / count);

  if (plainCount > 0) {
    std::vector<double> plain;
    for (int d = 0; d < plainCount && d < count; ++d) {
      const auto start = Clock::now();
      const double best = PlainBestEv(deals[static_cast<std::size_t>(d)]);
      plain.push_back(Milliseconds(Clock::now() - start));
      const THoldAnalysis analysis = AnalyseHolds(deals[static_cast<std::size_t>(d)], kVeloraTable, 1);
      if (std::abs(best - analysis.holds[analysis.best].ev) > 1e-9) {
        std::fprintf(stderr, "bench_advisor: deal %d: the plain enumeration disagrees\n", d);
        return 1;
      }
    }
    std::sort(plain.begin(), plain.end());
    const double plainMedian = plain[plain.size() / 2];
    std::printf("plain enumeration through CalcWinIndex (%d deals): median %.1f ms per deal\n", plainCount,
                plainMedian);
    std::printf("  advisor / plain: %.5f (the advisor is %.0f times faster)\n", median / plainMedian,
                plainMedian / median);
  }
  return 0;
}
