// A small Windows program that the process tests start. Its first argument says what it does:
//   echo ARG...    prints the arguments its C runtime parsed, as a JSON array of strings
//   exit CODE      ends with the 32-bit exit status CODE (decimal)
//   flood N        writes N bytes to standard output and N to standard error, interleaved
//   stderr TEXT    writes TEXT to standard error and ends with status 0
//   later MS PATH  waits MS milliseconds, then creates the file PATH
//   sleep MS       prints "sleeping", then waits MS milliseconds
//   late MS        waits MS milliseconds, then prints "late"
//   hold MS        prints "holding", starts "late MS" with its own standard handles, and ends
//   helper MS PATH starts "later MS PATH" (inheriting nothing), prints "started", waits for ever
//   leak HANDLE    writes "leaked" to the handle whose value is HANDLE (decimal), if it has one
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// A JSON string with every control character, quote and backslash escaped.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void write_all(HANDLE h, const std::string& bytes) {
  DWORD written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += written) {
    if (!::WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                     nullptr))
      std::exit(90);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  const std::wstring mode = argv[1];
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (mode == L"echo") {
    std::string json = "[";
    for (int i = 2; i < argc; ++i) {
      if (i > 2) json += ",";
      json += json_string(utf8(argv[i]));
    }
    write_all(out, json + "]");
    return 0;
  }
  if (mode == L"exit" && argc == 3) {
    ::ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
  }
  if (mode == L"flood" && argc == 3) {
    const std::size_t total = std::wcstoul(argv[2], nullptr, 10);
    const std::string chunk(4096, 'o');
    const std::string echunk(4096, 'e');
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
      const std::size_t n = total - sent < chunk.size() ? total - sent : chunk.size();
      write_all(out, chunk.substr(0, n));
      write_all(err, echunk.substr(0, n));
    }
    return 0;
  }
  if (mode == L"stderr" && argc == 3) {
    write_all(err, utf8(argv[2]));
    return 0;
  }
  if (mode == L"later" && argc == 4) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    const HANDLE f = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 91;
    ::CloseHandle(f);
    return 0;
  }
  if (mode == L"sleep" && argc == 3) {
    write_all(out, "sleeping");
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (mode == L"late" && argc == 3) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    write_all(out, "late");
    return 0;
  }
  if (mode == L"hold" && argc == 3) {
    write_all(out, "holding");
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command_line = L"win_child late " + std::wstring(argv[2]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &si, &pi))
      return 92;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return 0;
  }
  if (mode == L"helper" && argc == 4) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command_line =
        L"win_child later " + std::wstring(argv[2]) + L" \"" + std::wstring(argv[3]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
      return 93;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    write_all(out, "started");
    ::Sleep(INFINITE);
    return 0;
  }
  if (mode == L"leak" && argc == 3) {
    const auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    DWORD written = 0;
    const bool wrote = ::WriteFile(handle, "leaked", 6, &written, nullptr);
    write_all(out, wrote ? "wrote" : "no handle");
    return 0;
  }
  return 64;
}
