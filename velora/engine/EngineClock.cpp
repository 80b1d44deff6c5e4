#include "velora/engine/EngineClock.h"

#include <chrono>

namespace {

class SystemEngineClock final : public EngineClock {
 public:
  std::uint32_t MillisecondsOfDayUtc() const override {
    // Unix time counts no leap seconds, so the remainder of a day is the
    // UTC time of day.
    using namespace std::chrono;
    constexpr std::int64_t kMillisecondsPerDay = 24LL * 60 * 60 * 1000;
    const std::int64_t sinceEpoch =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t ofDay = ((sinceEpoch % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay;
    return static_cast<std::uint32_t>(ofDay);
  }
};

}  // namespace

const EngineClock& EngineClock::System() {
  static const SystemEngineClock clock;
  return clock;
}
