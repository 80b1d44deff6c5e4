#pragma once

#include <array>
#include <cassert>
#include <cstddef>

// A fixed array indexed from 1, the way the game numbers its card slots and
// control flags (slot 1 is the leftmost card, flag 8 is raise). Keeping the
// numbering in the type avoids an off-by-one at every call site.
template <typename T, std::size_t N>
struct OneBasedArray {
  std::array<T, N> items{};  // items[0] holds entry 1

  static constexpr std::size_t size() { return N; }

  constexpr T& operator[](std::size_t index) {
    assert(index >= 1 && index <= N);
    return items[index - 1];
  }
  constexpr const T& operator[](std::size_t index) const {
    assert(index >= 1 && index <= N);
    return items[index - 1];
  }

  constexpr void fill(const T& value) { items.fill(value); }

  constexpr auto begin() { return items.begin(); }
  constexpr auto end() { return items.end(); }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }

  friend constexpr bool operator==(const OneBasedArray&, const OneBasedArray&) = default;
};
