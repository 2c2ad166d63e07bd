/*
 * Looks up and decodes the page's embedded files. find hashes a path with the table's seed to one
 * slot and then compares the stored path. read decodes the Brotli stream of the asset it finds
 * into plain bytes, without caching, so every call decodes again. policy_hashes gathers the script
 * hash sources that a document's policy lists.
 */
#include "platform/assets/assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "platform/assets/asset_map.hpp"

namespace qs::assets {

const Asset* AssetTable::find(std::string_view path) const {
  if (slots.empty()) return nullptr;
  // The mask picks a slot only because the slot count is a power of two: with 64 slots, it keeps
  // the low six bits of the hash. An index past the end of `assets` counts as empty.
  const std::uint16_t index = slots[slot_hash(seed, path) & (slots.size() - 1)];
  if (index == kEmptySlot || index >= assets.size()) return nullptr;
  const Asset& candidate = assets[index];
  // A path outside the table can hash onto an occupied slot, and this comparison turns that case
  // into null.
  return candidate.path == path ? &candidate : nullptr;
}

std::optional<std::string> AssetTable::read(std::string_view path) const {
  const Asset* asset = find(path);
  if (!asset) return std::nullopt;
  // The stored size is the first buffer size, and the buffer grows from there.
  return brotli_decode(asset->stored, asset->stored.size());
}

std::vector<std::string> AssetTable::policy_hashes(std::string_view path) const {
  // The scripts shared by all documents come first. The entry for the document whose path matches
  // exactly is appended after them, as is each further entry with that path.
  std::vector<std::string> out(script_hashes.begin(), script_hashes.end());
  for (const DocumentHashes& doc : inline_script_hashes) {
    if (doc.path == path) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  }
  return out;
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream,
                                         std::size_t capacity_hint) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::string out;
  // A hint of 0 falls back to 64 bytes.
  out.resize(capacity_hint > 0 ? capacity_hint : 64);
  std::size_t produced = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  while (true) {
    // The pointer is recomputed on each pass because resize may move the buffer. Bytes already
    // produced stay in place.
    std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    std::size_t avail_out = out.size() - produced;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // Produced bytes are derived from the space left: a 128-byte buffer with 40 bytes unused holds
    // 88.
    produced = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the stream that was stored.
        if (avail_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer doubles, e.g. 64 → 128 → 256, and decoding resumes just after the bytes
        // already produced.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace qs::assets
