// What the kernel says of a process in /proc/<pid>/status, for tests and benchmarks that
// watch another process's memory.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform::testing {

// A figure of /proc/<pid>/status in kB ("VmHWM" the most it held, "VmRSS" now); 0 when it
// cannot be read.
inline long ProcessStatusKB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace platform::testing
