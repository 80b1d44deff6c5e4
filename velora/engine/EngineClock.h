#pragma once

#include <cstdint>

// The wall clock as the engine needs it: the time of day in UTC. The shuffle
// seeds its random generator from it. The program uses System(); tests hand
// in a clock they set by hand so that every deal is reproducible.
class EngineClock {
 public:
  virtual ~EngineClock() = default;

  // Milliseconds since midnight UTC, 0 to 86'399'999:
  // ((hour * 60 + minute) * 60 + second) * 1000 + millisecond.
  virtual std::uint32_t MillisecondsOfDayUtc() const = 0;

  // The real system clock. Lives for the whole program.
  static const EngineClock& System();
};
