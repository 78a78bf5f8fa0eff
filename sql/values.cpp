// Values: number reading and text comparison rules (see values.h).
#include "sql/values.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "platform/text/text.h"

namespace sql {

std::int32_t SqlAtoi(std::string_view text) { return platform::ParseInt32(text); }

std::uint64_t SqlIdValue(std::string_view text) {
  constexpr std::uint64_t kBeyond = std::numeric_limits<std::uint64_t>::max();
  const platform::ScannedNumber n = platform::ScanNumber(text);
  if (n.overflow) return kBeyond;
  if (!n.negative) return n.magnitude;
  // A signed 64-bit reading holds down to -2^63.
  if (n.magnitude > (std::uint64_t(1) << 63)) return kBeyond;
  // Unsigned subtraction wraps modulo 2^64: "-5" gives 2^64-5, and "-9223372036854775808", whose
  // magnitude is exactly 2^63, gives 2^63.
  return 0 - n.magnitude;
}

std::string_view FormatInt(std::int64_t value, std::string& out) {
  // 24 bytes hold any int64 in decimal (at most 20 characters with the sign), so to_chars cannot
  // run out of room here.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.assign(buf, result.ptr);
  return out;
}

bool IsDigitString(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int CompareDigitStrings(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '0') a.remove_prefix(1);
  while (!b.empty() && b.front() == '0') b.remove_prefix(1);
  // Once zeros are stripped, the longer string is the larger number, and equal lengths compare
  // bytewise, which for digits is numeric order: "007" and "7" both become "7".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return platform::CompareBytes(a, b);
}

}  // namespace sql
