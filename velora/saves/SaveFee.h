#ifndef VELORA_SAVES_SAVEFEE_H_
#define VELORA_SAVES_SAVEFEE_H_

#include <cstdint>

// Above this many credits play stops; from this many on a save is free.
inline constexpr std::uint32_t CreditLimit = 3'000'000'000u;

// What saving costs: a tenth of the credit, remainder dropped, at most 5000;
// nothing once the credit limit is reached.
constexpr std::uint32_t SaveFee(std::uint32_t credit) {
  if (credit >= CreditLimit) return 0;
  const std::uint32_t tenth = credit / 10;
  return tenth < 5000 ? tenth : 5000;
}

#endif  // VELORA_SAVES_SAVEFEE_H_
