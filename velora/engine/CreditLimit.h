#pragma once

#include <cstdint>

// Above this many credits play stops: every game control freezes until a new
// game or a load, and saving is free from this total on.
inline constexpr std::uint32_t CreditLimit = 3'000'000'000u;
