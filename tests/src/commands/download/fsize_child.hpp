// Runs the file-size-limited child (fsize_child.cpp) with `arguments` and answers its exit status
// and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace qs::testing {

struct ChildOutput {
  int status = -1;
  std::string out;
};

inline std::optional<ChildOutput> run_fsize_child(const std::string& arguments) {
  const std::string command = std::string(QS_FSIZE_CHILD) + " " + arguments;
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return std::nullopt;
  ChildOutput result;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, child)) result.out.append(buf, n);
  result.status = ::pclose(child);
  return result;
}

}  // namespace qs::testing
