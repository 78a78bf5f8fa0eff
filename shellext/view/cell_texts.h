// What the folder view's cells show, shared by the track columns' table and the other
// rows' texts: lengths, rates, dates and sizes as the columns write them, and a device's
// answer that may fail.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <type_traits>

#include "platform/text/text.h"
#include "shellext/entry/library.h"

namespace shellext::cells {

inline std::string Length(int seconds) { return platform::Printf("%d:%02d", seconds / 60, seconds % 60); }

inline std::string Bitrate(int kbps) { return kbps == 1 ? "VBR" : platform::Printf("%d Kbps", kbps); }

// "%m/%d/%Y %I:%M %p" of a time taken as UTC.
inline std::string Date(std::uint32_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  char text[64];
  std::strftime(text, sizeof text, "%m/%d/%Y %I:%M %p", &tm);
  return text;
}

inline std::string Kilobytes(std::int64_t bytes) { return FormatIntegerLocale(bytes / 1024) + " KB"; }

// The answer of a device call; `otherwise` when it fails.
template <class F, class T = std::invoke_result_t<F>>
T Ask(F f, T otherwise = T()) {
  try {
    return f();
  } catch (const std::exception&) {
    return otherwise;
  }
}

}  // namespace shellext::cells
