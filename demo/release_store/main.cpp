// qs_demo_release_store <folder> <port>
//
// A stand-in for the release file store on 127.0.0.1: serves the version text, the two packages
// and their MD5 texts under /Version+Files/ from <folder>, making small stand-ins for whatever is
// missing, and takes crash-report envelopes at /api/<project>/envelope/, printing one line per
// event.
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// A request is answered only for these five names. Any other name under /Version+Files/ gets 404,
// even if it exists in the folder.
constexpr const char* kServed[] = {"QS_LatestVersion_WIN.exe", "QS_EXE_MD5.txt", "FRS_LatestVersion_CCX.ccx",
                                   "FRS_CCX_MD5.txt", "QS_Version_Number.txt"};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A missing or unreadable file yields an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// For MD5, EVP_Digest writes 16 bytes, and each byte becomes two lowercase hex digits with the
// high nibble first. For example, 0x3f becomes "3f", giving 32 characters in all.
std::string md5_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// Makes the package if it is missing, and its digest text (digest, two blanks, name) likewise.
void ensure_package(const fs::path& folder, const std::string& name, const std::string& md5_name,
                    std::string_view stand_in) {
  const fs::path package = folder / name;
  if (!fs::exists(package)) {
    write_all(package, stand_in);
    std::cout << "release store: made stand-in " << package.string() << '\n';
  }
  // An existing digest text is left as it is. A new one reads "<32 hex digits>  <name>\n".
  if (!fs::exists(folder / md5_name)) write_all(folder / md5_name, md5_hex(read_all(package)) + "  " + name + "\n");
}

// Prints one line per event item of an envelope: header line, then item header and payload pairs.
void print_envelope(const std::string& project, const std::string& body) {
  // The first line is the envelope header and is skipped; a body without any newline has no items.
  std::size_t pos = body.find('\n');
  if (pos == std::string::npos) return;
  ++pos;
  while (pos < body.size()) {
    const std::size_t end = body.find('\n', pos);
    // When no newline follows, substr takes the rest of the body. Parsing without exceptions marks
    // bad JSON as discarded, and either case ends the walk.
    const auto item = nlohmann::json::parse(body.substr(pos, end == std::string::npos ? end : end - pos), nullptr, false);
    if (item.is_discarded() || end == std::string::npos) return;
    pos = end + 1;
    // A "length" in the item header gives the payload size in bytes. When it is absent or 0, the
    // payload runs to the next newline or the end of the body.
    std::size_t length = item.value("length", std::size_t{0});
    if (length == 0) {
      const std::size_t payload_end = body.find('\n', pos);
      length = (payload_end == std::string::npos ? body.size() : payload_end) - pos;
    }
    const std::string payload = body.substr(pos, length);
    // The + 1 steps over the newline after the payload. Going past the end stops the loop at the
    // while test.
    pos += length + 1;
    // Items of other types are skipped only after their payload has been stepped over, so the walk
    // stays aligned.
    if (item.value("type", "") != "event") continue;
    const auto event = nlohmann::json::parse(payload, nullptr, false);
    if (event.is_discarded()) continue;
    // The value taken with a JSON pointer defaults to empty when /message/formatted is missing. In
    // that case the whole exception object is printed as JSON text.
    std::string message = event.value(nlohmann::json::json_pointer("/message/formatted"), std::string());
    if (message.empty() && event.contains("exception")) message = event["exception"].dump();
    std::cout << "crash report (project " << project << ") " << event.value("level", "?") << ": " << message
              << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <folder> <port>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const int port = std::stoi(argv[2]);
  // The folder must exist before the missing files are written into it.
  fs::create_directories(folder);
  ensure_package(folder, "QS_LatestVersion_WIN.exe", "QS_EXE_MD5.txt", "stand-in full installer of Quarro Studio\n");
  ensure_package(folder, "FRS_LatestVersion_CCX.ccx", "FRS_CCX_MD5.txt", "stand-in extension package\n");
  // The version text is written only when absent, so a version placed in the folder is served as
  // given.
  if (!fs::exists(folder / "QS_Version_Number.txt")) write_all(folder / "QS_Version_Number.txt", "v2.4.1\n");

  httplib::Server server;
  server.Get(R"(/Version\+Files/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1].str();
    bool known = false;
    for (const char* served : kServed) known = known || name == served;
    if (!known || !fs::is_regular_file(folder / name)) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    // Names ending in ".txt" are served as UTF-8 text and the packages as raw bytes. Each request
    // reads the whole file into memory.
    const bool text = name.ends_with(".txt");
    res.set_content(read_all(folder / name), text ? "text/plain; charset=utf-8" : "application/octet-stream");
  });
  // Takes any project name and always answers "{}", whether or not the body parsed.
  server.Post(R"(/api/([^/]+)/envelope/)", [](const httplib::Request& req, httplib::Response& res) {
    print_envelope(req.matches[1].str(), req.body);
    res.set_content("{}", "application/json");
  });
  std::cout << "release store: http://127.0.0.1:" << port << " serving " << folder.string() << std::endl;
  // Exits with 1 when the port cannot be listened on.
  return server.listen("127.0.0.1", port) ? 0 : 1;
}
