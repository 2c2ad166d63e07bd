// Turns the page's build output folder into a C++ source holding the embedded asset table: every
// file Brotli-compressed, the SHA-256 hash sources of the scripts and of each document's inline
// scripts, and the seed and slots of a static map that needs no work at run time.
//
// Usage: qs_asset_packer <dist-folder> <output.cpp> [function-name]
// The generated source defines `const qs::assets::AssetTable& <function-name>()`, by default
// embedded_assets (platform/assets/assets.hpp); tests pack their own folders under other names.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/asset_map.hpp"
#include "platform/crypto/base64.hpp"
#include "platform/crypto/sha256.hpp"

namespace fs = std::filesystem;

namespace {

struct Packed {
  std::string path;
  std::string plain;
  std::string stored;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-" + standard padded Base64 of the SHA-256 digest + "'".
std::string hash_source(std::string_view bytes) {
  return "'sha256-" + qs::crypto::to_base64(qs::crypto::sha256(bytes)) + "'";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The bodies of a document's inline scripts: <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> bodies;
  const std::string low = lower(html);
  std::size_t at = 0;
  while ((at = low.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = low.substr(at, tag_end - at);
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos &&
        tag.find("\nsrc=") == std::string::npos) {
      bodies.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    at = close;
  }
  return bodies;
}

// The smallest slot count (a power of two) and seed for which every path has a slot of its own.
std::pair<std::uint64_t, std::vector<std::uint16_t>> build_map(const std::vector<Packed>& assets) {
  if (assets.size() >= qs::assets::kEmptySlot) throw std::runtime_error("too many assets");
  std::size_t size = 1;
  while (size < assets.size()) size *= 2;
  for (;; size *= 2) {
    for (std::uint64_t seed = 0; seed < 200000; ++seed) {
      std::vector<std::uint16_t> slots(size, qs::assets::kEmptySlot);
      bool clash = false;
      for (std::size_t i = 0; i < assets.size() && !clash; ++i) {
        auto& slot = slots[qs::assets::slot_hash(seed, assets[i].path) & (size - 1)];
        clash = slot != qs::assets::kEmptySlot;
        slot = static_cast<std::uint16_t>(i);
      }
      if (!clash) return {seed, slots};
    }
  }
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 32 == 31) out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: qs_asset_packer <dist-folder> <output.cpp> [function-name]\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    if (!fs::is_directory(root)) throw std::runtime_error(root.string() + " is not a folder");

    std::vector<Packed> assets;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      Packed p;
      p.path = "/" + fs::relative(entry.path(), root).generic_string();
      p.plain = read_all(entry.path());
      p.stored = compress(p.plain);
      assets.push_back(std::move(p));
    }
    std::sort(assets.begin(), assets.end(),
              [](const Packed& a, const Packed& b) { return a.path < b.path; });
    const auto [seed, slots] = build_map(assets);

    std::ostringstream out;
    out << "// Generated by qs_asset_packer from the page's build output; do not edit.\n"
        << "#include \"platform/assets/assets.hpp\"\n\nnamespace qs::assets {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      out << "// " << assets[i].path << ": " << assets[i].stored.size() << " stored, "
          << assets[i].plain.size() << " plain bytes\n";
      out << "const unsigned char kStored" << i << "[] = {\n";
      write_bytes(out, assets[i].stored);
      out << "};\n\n";
    }
    out << "constexpr Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      out << "    {" << cpp_string(assets[i].path) << ", kStored" << i << "},\n";
    }
    if (assets.empty()) out << "    {\"\", {}},\n";
    out << "};\n\nconstexpr std::uint16_t kSlots[] = {";
    for (std::uint16_t s : slots) out << s << ',';
    out << "};\n\n";

    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const Packed& p : assets) {
      if (ends_with(p.path, ".js")) out << "    " << cpp_string(hash_source(p.plain)) << ",\n";
    }
    out << "    \"\",  // keeps the array non-empty; not part of the table\n};\n\n";

    std::ostringstream docs;
    std::size_t doc_count = 0;
    for (const Packed& p : assets) {
      if (!ends_with(p.path, ".html")) continue;
      const auto bodies = inline_scripts(p.plain);
      out << "constexpr std::string_view kInline" << doc_count << "[] = {";
      for (const auto& body : bodies) out << cpp_string(hash_source(body)) << ", ";
      out << "\"\"};\n";
      docs << "    {" << cpp_string(p.path) << ", std::span(kInline" << doc_count << ", "
           << bodies.size() << ")},\n";
      ++doc_count;
    }
    out << "\nconstexpr DocumentHashes kDocuments[] = {\n" << docs.str();
    if (doc_count == 0) out << "    {\"\", {}},\n";
    out << "};\n\n}  // namespace\n\n";

    std::size_t scripts = 0;
    for (const Packed& p : assets) scripts += ends_with(p.path, ".js") ? 1 : 0;
    const std::string function = argc == 4 ? argv[3] : "embedded_assets";
    out << "const AssetTable& " << function << "();\n\n"
        << "const AssetTable& " << function << "() {\n"
        << "  static constexpr AssetTable table{std::span(kAssets, " << assets.size() << "), "
        << seed << "ULL, kSlots, std::span(kScriptHashes, " << scripts
        << "), std::span(kDocuments, " << doc_count
        << ")};\n  return table;\n}\n\n}  // namespace qs::assets\n";

    // Written only when it changed, so an unchanged page does not recompile the table.
    const fs::path target = argv[2];
    const std::string text = out.str();
    if (!fs::exists(target) || read_all(target) != text) {
      const fs::path tmp = target.string() + ".tmp";
      {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f) throw std::runtime_error("cannot write " + tmp.string());
      }
      fs::rename(tmp, target);
    }
  } catch (const std::exception& e) {
    std::cerr << "qs_asset_packer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
