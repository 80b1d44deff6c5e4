// velora-analyze: the game's return with perfect play, exactly. Every deal of
// five cards is analysed by the strategy advisor and played with its best
// hold. Deals that differ only by renaming suits play alike, so one deal of
// each such class is analysed and weighted by the size of its class: 134,459
// classes stand for the 2,598,960 deals. The classes are shared among
// threads, one per core.
//
//   velora-analyze [--royal N] [--threads N]

#include <algorithm>
#include <functional>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "velora/engine/PokerEngineAdvisor.h"
#include "velora/engine/PokerEngineCards.h"

namespace {

constexpr std::uint64_t kAllDeals = 2'598'960;
constexpr std::array<const char*, 10> kHandNames{
    "Nothing",  "Jacks or Better", "Two Pairs",      "Three of a Kind", "Straight",
    "Flush",    "Full House",      "Four of a Kind", "Straight Flush",  "Royal Flush"};

// A class of deals: the 13-bit rank masks of the four suits, largest first
// (renaming suits only reorders them), and how many deals it stands for.
struct DealClass {
  std::uint64_t key = 0;
  std::uint32_t deals = 0;
};

std::uint64_t ClassKey(std::array<std::uint16_t, 4> suits) {
  std::sort(suits.begin(), suits.end(), std::greater<>());
  return std::uint64_t{suits[0]} << 39 | std::uint64_t{suits[1]} << 26 | std::uint64_t{suits[2]} << 13 | suits[3];
}

std::vector<DealClass> DealClasses() {
  std::vector<std::uint64_t> keys;
  keys.reserve(kAllDeals);
  std::array<std::uint16_t, 4> suits{};
  const auto add = [&suits](int card) { suits[card / 13] = static_cast<std::uint16_t>(suits[card / 13] ^ 1 << card % 13); };
  for (int a = 0; a < 52; ++a) {
    add(a);
    for (int b = a + 1; b < 52; ++b) {
      add(b);
      for (int c = b + 1; c < 52; ++c) {
        add(c);
        for (int d = c + 1; d < 52; ++d) {
          add(d);
          for (int e = d + 1; e < 52; ++e) {
            add(e);
            keys.push_back(ClassKey(suits));
            add(e);
          }
          add(d);
        }
        add(c);
      }
      add(b);
    }
    add(a);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<DealClass> classes;
  for (std::uint64_t key : keys) {
    if (classes.empty() || classes.back().key != key) classes.push_back({key, 0});
    ++classes.back().deals;
  }
  return classes;
}

// One deal of the class, as card codes.
TFiveCards DealOf(std::uint64_t key) {
  TFiveCards cards;
  std::size_t next = 0;
  for (int suit = 0; suit < 4; ++suit) {
    const auto mask = static_cast<std::uint16_t>(key >> (39 - 13 * suit) & 0x1fff);
    for (int rank = 0; rank < 13; ++rank) {
      if (mask >> rank & 1) {
        // OrderedDeck runs 2 to ace per suit, hearts first.
        cards[next++] = OrderedDeck[static_cast<std::size_t>(suit * 13 + rank + 1)];
      }
    }
  }
  return cards;
}

// Sums over the deals played with the best hold, as exact numerators over
// EvDenominator (per deal of a credit bet).
struct Totals {
  std::uint64_t paid = 0;                      // credits paid
  std::array<std::uint64_t, 10> finalHands{};  // chance of each final hand
};

Totals Analyse(const std::vector<DealClass>& classes, std::size_t first, std::size_t step, const TWinCredits& table) {
  Totals totals;
  for (std::size_t i = first; i < classes.size(); i += step) {
    const THoldAnalysis analysis = AnalyseHolds(DealOf(classes[i].key), table, 1);
    const THoldValue& best = analysis.holds[analysis.best];
    totals.paid += best.evNumerator * classes[i].deals;
    const std::uint64_t scale = EvDenominator / best.draws * classes[i].deals;
    for (std::size_t hand = 0; hand < 10; ++hand) totals.finalHands[hand] += best.finalHands[hand] * scale;
  }
  return totals;
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "velora-analyze: %s\n", problem);
  std::fprintf(problem ? stderr : stdout,
               "usage: velora-analyze [--royal N] [--threads N]\n"
               "  Prints the return of Velora with perfect play and how often each final hand comes.\n"
               "  --royal N    pay N credits per credit bet for a royal flush (the game pays 250)\n"
               "  --threads N  threads to use (default: one per core)\n");
  return problem ? 2 : 0;
}

bool ParseCount(const char* text, std::uint32_t& value, std::uint32_t lowest, std::uint32_t highest) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || parsed < lowest || parsed > highest) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TWinCredits table = {{1, 2, 3, 4, 6, 9, 25, 50, 250}};
  std::uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") return Usage(nullptr);
    if (i + 1 >= argc) return Usage("an option needs a value");
    if (option == "--royal") {
      // A royal must still pay within 32 bits at the largest bet of 10.
      if (!ParseCount(argv[++i], table[9], 0, 400'000'000)) return Usage("--royal takes a number from 0 to 400000000");
    } else if (option == "--threads") {
      if (!ParseCount(argv[++i], threads, 1, 64)) return Usage("--threads takes a number from 1 to 64");
    } else {
      return Usage("unknown option");
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<DealClass> classes = DealClasses();
  std::vector<Totals> parts(threads);
  std::vector<std::thread> workers;
  for (std::uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] { parts[t] = Analyse(classes, t, threads, table); });
  }
  for (std::thread& worker : workers) worker.join();
  Totals totals;
  for (const Totals& part : parts) {
    totals.paid += part.paid;
    for (std::size_t hand = 0; hand < 10; ++hand) totals.finalHands[hand] += part.finalHands[hand];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double whole = static_cast<double>(EvDenominator) * kAllDeals;
  std::printf("Pay table (per credit bet):");
  for (std::size_t hand = 9; hand >= 1; --hand) std::printf(" %s %u%s", kHandNames[hand], table[hand], hand > 1 ? "," : "\n");
  std::printf("Deals: %llu in %zu classes of suit symmetry, %u threads, %.1f s\n",
              static_cast<unsigned long long>(kAllDeals), classes.size(), threads, seconds);
  std::printf("Return with perfect play: %.4f %%\n\n", 100.0 * static_cast<double>(totals.paid) / whole);
  std::printf("%-16s %14s %14s %12s\n", "Final hand", "Probability", "One in", "Return");
  for (std::size_t hand = 10; hand-- > 0;) {
    const double chance = static_cast<double>(totals.finalHands[hand]) / whole;
    const double share = hand == 0 ? 0.0 : 100.0 * chance * table[hand];
    std::printf("%-16s %14.10f %14.2f %11.4f%%\n", kHandNames[hand], chance, chance > 0 ? 1.0 / chance : 0.0, share);
  }
  return 0;
}
