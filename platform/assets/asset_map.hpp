// The seeded string hash behind the embedded asset table's static map. The asset packer picks a
// seed for which every path of the page lands in its own slot; the table looks a path up with the
// same function, so a lookup costs one hash and one comparison.
#pragma once

#include <cstdint>
#include <string_view>

namespace qs::assets {

constexpr std::uint64_t slot_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // FNV-1a alone spreads short keys poorly in the low bits that pick the slot.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

// Marks a slot that no asset occupies.
inline constexpr std::uint16_t kEmptySlot = 0xffff;

}  // namespace qs::assets
