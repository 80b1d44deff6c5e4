#include "install/ui/DownloadProgress.h"

#include <gtest/gtest.h>

namespace install {
namespace {

TEST(FormatRemaining, EachRangeAndItsPadding) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {-1, "?? min ?? sec"},
      {-3600, "?? min ?? sec"},
      {0, "< 1 sec"},
      {1, " 1 sec"},
      {5, " 5 sec"},
      {59, "59 sec"},
      {60, " 1 min  0 sec"},
      {99, " 1 min 39 sec"},
      {3599, "59 min 59 sec"},
      {3600, "1 hr  0 min"},
      {3660 + 59, "1 hr  1 min"},
      {36000 + 45 * 60, "10 hr 45 min"},
      {5'000'000'000LL, "1388888 hr 53 min"},  // far past what 32 bits hold
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRemaining(c.seconds), c.text) << c.seconds;
}

TEST(DownloadProgress, TenKilobytesInTheFirstSecondOfAMegabyte) {
  DownloadProgress progress;
  progress.StartPhase(1'024'000, 5'000);
  const ProgressUpdate update = progress.Add(10'240, 6'000);
  // remaining = (1 013 760 x 1 + 5 120) / 10 240 = 99 s at 10 240 bytes/s.
  EXPECT_EQ(update.remaining, " 1 min 39 sec (10.0 KB/sec)");
  EXPECT_EQ(update.kilobytes, "10 KB");
  EXPECT_EQ(update.percent, 1);
  EXPECT_EQ(progress.remainingSeconds(), 99);
}

TEST(DownloadProgress, ShownValuesAreReportedOnlyWhenTheyChange) {
  DownloadProgress progress;
  progress.StartPhase(100 * 1024, 0);
  ProgressUpdate update = progress.Add(0, 0);  // the first report always shows
  EXPECT_EQ(update.kilobytes, "0 KB");
  EXPECT_EQ(update.percent, 0);
  update = progress.Add(1000, 0);  // still 0 KB and 0 %
  EXPECT_FALSE(update.kilobytes);
  EXPECT_FALSE(update.percent);
  update = progress.Add(24, 0);  // 1024 bytes: 1 KB and 1 %
  EXPECT_EQ(update.kilobytes, "1 KB");
  EXPECT_EQ(update.percent, 1);

  // A new phase keeps the memories: the same values stay unreported.
  progress.StartPhase(100 * 1024, 0);
  update = progress.Add(1024, 0);
  EXPECT_FALSE(update.kilobytes);
  EXPECT_FALSE(update.percent);
}

TEST(DownloadProgress, RemainingTimeNeedsTheClockAndAWholeSecond) {
  const struct {
    std::int64_t start;  // -1: the phase has no clock
    std::int64_t now;
    bool shown;
  } cases[] = {
      {-1, 50'000, false},   // before Packages or Extract started
      {1'000, 1'499, false},  // rounds to 0 seconds
      {1'000, 1'500, true},   // rounds to 1 second
      {0, 2'000, true},       // a clock started at 0 counts
  };
  for (const auto& c : cases) {
    DownloadProgress progress;
    progress.StartPhase(1'000'000, c.start);
    EXPECT_EQ(progress.Add(4096, c.now).remaining.has_value(), c.shown) << c.start << " " << c.now;
    EXPECT_EQ(progress.remainingSeconds() >= 0, c.shown);
  }
}

TEST(DownloadProgress, MoreThanTheTotalOrNoTotal) {
  const struct {
    std::uint64_t total;
    std::int64_t bytes;
    int percent;
  } cases[] = {
      {1000, 1500, 100},  // past the total: the bar stays full
      {0, 1500, 0},       // no total: the bar stays empty
  };
  for (const auto& c : cases) {
    DownloadProgress progress;
    progress.StartPhase(c.total, 0);
    const ProgressUpdate update = progress.Add(c.bytes, 3'000);
    EXPECT_EQ(update.percent, c.percent) << c.total;
    EXPECT_EQ(update.remaining, "< 1 sec (0.4 KB/sec)") << c.total;
  }
}

TEST(DownloadProgress, SixtyFourBitArithmeticPastFourGigabytes) {
  DownloadProgress progress;
  const std::uint64_t total = 6'000'000'000ULL;
  progress.StartPhase(total, 0);
  // 3 GB in 1000 s: 3 000 000 bytes/s, another 1000 s to go, half done.
  const ProgressUpdate update = progress.Add(3'000'000'000LL, 1'000'000);
  EXPECT_EQ(update.remaining, "16 min 40 sec (2929.6 KB/sec)");
  EXPECT_EQ(update.percent, 50);
  EXPECT_EQ(update.kilobytes, "2929687 KB");
}

}  // namespace
}  // namespace install
