// Turns the page's build output folder into a C++ source holding the embedded asset table: every
// file Brotli-compressed, the SHA-256 hash sources of the scripts and of each document's inline
// scripts, and the seed and slots of a static map that needs no work at run time.
//
// Usage: qs_asset_packer <dist-folder> <output.cpp> [function-name] [--order <file>]
// The generated source defines `const qs::assets::AssetTable& <function-name>()`, by default
// embedded_assets (platform/assets/assets.hpp); tests pack their own folders under other names.
// The table lists the files in path order, or with --order in the order of that file: one path a
// line ('#' starts a comment line), a file below a folder written without its content hash
// ("/assets/core.js" for "/assets/core-1a2B3c4D.js"). Every line must match exactly one file and
// every file one line; the script hashes stay in path order either way.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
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

// The lines of an order file that name a path.
std::vector<std::string> read_order(const fs::path& file) {
  std::istringstream in(read_all(file));
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    if (line.empty() || line.front() == '#') continue;
    entries.push_back(line);
  }
  return entries;
}

bool is_hash_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// `path` is `entry` itself, or `entry` with a hyphen and an eight-character content hash between
// its name and its extension ("/assets/core.js" and "/assets/core-1a2B3c4D.js").
bool names(std::string_view entry, std::string_view path) {
  if (path == entry) return true;
  constexpr std::size_t kHash = 8;
  const std::size_t name_at = entry.rfind('/') + 1;  // npos + 1 is 0: no folder
  const std::size_t dot = entry.rfind('.');
  const std::size_t stem_end = dot == std::string_view::npos || dot < name_at ? entry.size() : dot;
  const std::string_view stem = entry.substr(0, stem_end);
  const std::string_view extension = entry.substr(stem_end);
  if (path.size() != stem.size() + 1 + kHash + extension.size()) return false;
  if (!path.starts_with(stem) || !path.ends_with(extension) || path[stem.size()] != '-') {
    return false;
  }
  const std::string_view hash = path.substr(stem.size() + 1, kHash);
  return std::all_of(hash.begin(), hash.end(), is_hash_char);
}

// The assets in the order of the order file's entries.
std::vector<Packed> in_order(std::vector<Packed> assets, const std::vector<std::string>& entries,
                             const std::string& order_file) {
  std::vector<std::size_t> picks;
  std::vector<bool> taken(assets.size(), false);
  for (const std::string& entry : entries) {
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (names(entry, assets[i].path)) hits.push_back(i);
    }
    if (hits.empty()) {
      throw std::runtime_error("no file of the folder is " + entry + " (listed in " + order_file +
                               ")");
    }
    if (hits.size() > 1) {
      std::string which;
      for (std::size_t i : hits) which += " " + assets[i].path;
      throw std::runtime_error(entry + " (listed in " + order_file + ") matches" + which);
    }
    if (taken[hits.front()]) {
      throw std::runtime_error(assets[hits.front()].path + " is listed twice in " + order_file);
    }
    taken[hits.front()] = true;
    picks.push_back(hits.front());
  }
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (!taken[i]) {
      throw std::runtime_error(assets[i].path + " is in the folder but not listed in " +
                               order_file);
    }
  }
  std::vector<Packed> ordered;
  for (std::size_t i : picks) ordered.push_back(std::move(assets[i]));
  return ordered;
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
  std::vector<std::string> positional;
  std::string order_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--order" && i + 1 < argc) {
      order_file = argv[++i];
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 2 && positional.size() != 3) {
    std::cerr << "usage: qs_asset_packer <dist-folder> <output.cpp> [function-name] "
                 "[--order <file>]\n";
    return 2;
  }
  try {
    const fs::path root = positional[0];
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
    if (!order_file.empty()) {
      assets = in_order(std::move(assets), read_order(order_file), order_file);
    }
    // The hash sources and the documents follow the paths' order, whatever the table's order.
    std::vector<const Packed*> by_path;
    for (const Packed& p : assets) by_path.push_back(&p);
    std::sort(by_path.begin(), by_path.end(),
              [](const Packed* a, const Packed* b) { return a->path < b->path; });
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
    for (const Packed* p : by_path) {
      if (p->path.ends_with(".js")) out << "    " << cpp_string(hash_source(p->plain)) << ",\n";
    }
    out << "    \"\",  // keeps the array non-empty; not part of the table\n};\n\n";

    std::ostringstream docs;
    std::size_t doc_count = 0;
    for (const Packed* p : by_path) {
      if (!p->path.ends_with(".html")) continue;
      const auto bodies = inline_scripts(p->plain);
      out << "constexpr std::string_view kInline" << doc_count << "[] = {";
      for (const auto& body : bodies) out << cpp_string(hash_source(body)) << ", ";
      out << "\"\"};\n";
      docs << "    {" << cpp_string(p->path) << ", std::span(kInline" << doc_count << ", "
           << bodies.size() << ")},\n";
      ++doc_count;
    }
    out << "\nconstexpr DocumentHashes kDocuments[] = {\n" << docs.str();
    if (doc_count == 0) out << "    {\"\", {}},\n";
    out << "};\n\n}  // namespace\n\n";

    std::size_t scripts = 0;
    for (const Packed& p : assets) scripts += p.path.ends_with(".js") ? 1 : 0;
    const std::string function = positional.size() == 3 ? positional[2] : "embedded_assets";
    out << "const AssetTable& " << function << "();\n\n"
        << "const AssetTable& " << function << "() {\n"
        << "  static constexpr AssetTable table{std::span(kAssets, " << assets.size() << "), "
        << seed << "ULL, kSlots, std::span(kScriptHashes, " << scripts
        << "), std::span(kDocuments, " << doc_count
        << ")};\n  return table;\n}\n\n}  // namespace qs::assets\n";

    // Written only when it changed, so an unchanged page does not recompile the table.
    const fs::path target = positional[1];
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
