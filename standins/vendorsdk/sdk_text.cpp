// UTF-8 <-> UTF-16 for SDK strings; the clock property's fields.
#include "standins/vendorsdk/vendorsdk.h"

#include <algorithm>

namespace platform {

// ASCII input is widened byte by byte; otherwise each UTF-8 sequence is decoded to a code point
// and written as one or two UTF-16 units. Example: "é" is C3 A9; the lead gives cp = 0x03, the
// continuation makes (0x03 << 6) | 0x29 = 0xE9, which is at least min 0x80, so one unit 0x00E9 is
// written.
SdkString Utf8ToSdkString(std::string_view s) {
  // Most tags are ASCII: each byte is its own unit.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return SdkString(s.begin(), s.end());
  }
  SdkString out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // A stray continuation byte or a lead of F8 and above leaves need at 0, so the sequence
      // fails and becomes U+FFFD.
      std::size_t need = 0;
      char32_t min = 0;
      if ((c & 0xE0) == 0xC0) { need = 1; cp = c & 0x1F; min = 0x80; }
      else if ((c & 0xF0) == 0xE0) { need = 2; cp = c & 0x0F; min = 0x800; }
      else if ((c & 0xF8) == 0xF0) { need = 3; cp = c & 0x07; min = 0x10000; }
      bool ok = need > 0;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        // A sequence cut short by the end of the input fails rather than reading past it.
        if (i + k >= s.size()) { ok = false; break; }
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) { ok = false; break; }
        cp = (cp << 6) | (cc & 0x3F);
      }
      // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80. Encoded surrogates and
      // values above U+10FFFF fail too.
      if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
      if (ok) {
        len = need + 1;
      } else {
        cp = 0xFFFD;
        // Skip the lead byte and any continuation bytes that belong to it.
        len = 1;
        // A bad sequence yields exactly one U+FFFD, with at most three following continuation
        // bytes swallowed along with the lead.
        while (i + len < s.size() && len < 4 &&
               (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) {
          ++len;
        }
      }
    }
    // Example: U+1F600 gives cp - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and
    // the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// The mark is one leading space. When the result is too long it is cut to kSdkMaxNameLength units,
// or one fewer if the cut would leave a high surrogate without its partner.
SdkString RewriteName(std::string_view name) {
  SdkString marked = u" " + Utf8ToSdkString(name);
  if (marked.size() > kSdkMaxNameLength) {
    marked.resize(kSdkMaxNameLength);
    // Never half a surrogate pair.
    if (marked.back() >= 0xD800 && marked.back() <= 0xDBFF) marked.pop_back();
  }
  return marked;
}

bool IsRewriteName(std::u16string_view name, SdkString* original) {
  // The name must have exactly one leading space followed by something else: " " and "  x" are not
  // rewrites. The rest of the name goes to `original`.
  if (name.size() < 2 || name[0] != u' ' || name[1] == u' ') return false;
  if (original != nullptr) original->assign(name.substr(1));
  return true;
}

bool IsReplacedByRewrite(std::u16string_view other, std::u16string_view rewrite) {
  SdkString original;
  if (!IsRewriteName(rewrite, &original) || IsRewriteName(other)) return false;
  if (other == original) return true;
  // A rewrite at the full length may have been cut, so a name that starts with the kept part also
  // counts as replaced.
  return rewrite.size() == kSdkMaxNameLength && other.substr(0, original.size()) == original;
}

// ASCII is narrowed unit by unit; otherwise a high surrogate followed by a low one is joined into
// one code point, and every other surrogate unit becomes U+FFFD (EF BF BD).
std::string SdkStringToUtf8(std::u16string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) {
    std::string ascii(s.size(), '\0');
    std::transform(s.begin(), s.end(), ascii.begin(), [](char16_t c) { return static_cast<char>(c); });
    return ascii;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The year is stored in full and the month counts from 1. Fields 3 and 7 are always 0, and
// TmFromClockFields ignores them.
void ClockFieldsFromTm(const std::tm& tm, std::int16_t fields[8]) {
  fields[0] = std::int16_t(tm.tm_year + 1900);
  fields[1] = std::int16_t(tm.tm_mon + 1);
  fields[2] = std::int16_t(tm.tm_mday);
  fields[3] = 0;
  fields[4] = std::int16_t(tm.tm_hour);
  fields[5] = std::int16_t(tm.tm_min);
  fields[6] = std::int16_t(tm.tm_sec);
  fields[7] = 0;
}

std::tm TmFromClockFields(const std::int16_t fields[8]) {
  std::tm tm{};
  tm.tm_year = fields[0] - 1900;
  tm.tm_mon = fields[1] - 1;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[4];
  tm.tm_min = fields[5];
  tm.tm_sec = fields[6];
  // -1 leaves daylight saving undecided, so a later normalization of the struct decides it.
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace platform
