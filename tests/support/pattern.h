#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes that differ everywhere and from seed to seed, so a dropped,
// repeated, misplaced or stale frame shows when streams are compared.
inline std::vector<char> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<char> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}
