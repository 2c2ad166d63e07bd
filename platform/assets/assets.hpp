// The page's files, embedded in the program as Brotli streams, with the SHA-256 hash sources of its
// scripts for the content security policy. The table is generated at build time from dist/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qs::assets {

struct Asset {
  std::string_view path;                  // absolute from the origin's root: "/index.html"
  std::span<const unsigned char> stored;  // one complete Brotli stream
};

// The hash sources of one document's inline scripts.
struct DocumentHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const Asset> assets;         // every asset, in the order the packer was given
  std::uint64_t seed = 0;                // see asset_map.hpp
  std::span<const std::uint16_t> slots;  // a power of two in size; index into `assets` or empty
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of every .js asset, path order
  std::span<const DocumentHashes> inline_script_hashes;

  // The asset stored under exactly `path` (case-sensitive, leading "/" included), or null.
  const Asset* find(std::string_view path) const;

  // The plain bytes under exactly `path`, decoded anew on every call; nothing for a path outside
  // the table and for a stream that does not decode completely.
  std::optional<std::string> read(std::string_view path) const;

  // The script hashes followed by the inline-script hashes of the document at `path`.
  std::vector<std::string> policy_hashes(std::string_view path) const;
};

// Decodes one complete Brotli stream; nothing when it is damaged or ends early. `capacity_hint`
// is the first size of the output buffer.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream,
                                         std::size_t capacity_hint);

// The table made from the page's build output (a generated source).
const AssetTable& embedded_assets();

}  // namespace qs::assets
