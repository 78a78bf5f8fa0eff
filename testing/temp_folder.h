// Temporary folders for tests and benchmarks: always under $TMPDIR (else /tmp), never at a
// fixed path, so parallel runs and users never meet and a run's $TMPDIR holds all it wrote.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"

namespace platform::testing {

// A new folder "<prefix>.XXXXXX" under the temporary folder (POSIX path); empty when it
// could not be made.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  return tmpl;
}

// The whole content of a file a test made or a program wrote (Windows-form path), as
// the product reads a file but with no bound a test's files come near; nullopt when it
// cannot be read.
inline std::optional<std::string> ReadFileBytes(std::string_view windowsPath) {
  ReadFileResult read = ReadRegularFile(windowsPath, std::uint64_t{1} << 32);
  if (!read.ok()) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace platform::testing
