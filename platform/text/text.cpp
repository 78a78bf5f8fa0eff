/*
 * Compares, folds and searches text three ways: as bytes, with ASCII case ignored, and with full
 * Unicode case folding. It also decodes, encodes and cuts UTF-8, copies fixed fields, splits,
 * trims, reads integers and formats strings. Unicode folding runs FoldCaseInto, then
 * AppendFoldedSegment for each run of well-formed UTF-8 without a NUL. Each character is looked up
 * in the process-wide CharacterFolds table, which is built lazily from GLib's case folding 256
 * characters at a time. GLib's NFC composition runs only when a folded character lies outside the
 * StaysComposed blocks. CompareFolded, EqualsFolded and ContainsFolded try ASCII shortcuts before
 * folding into reused buffers, and the name orders break ties of equal folds by raw bytes.
 */
#include "platform/text/text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace platform {

// Each byte goes through the char overload, so only A to Z change; bytes of 0x80 and above are
// copied as they are.
std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

// memcmp orders as unsigned bytes and its result is pinned to -1 or 1; on a matching common prefix
// the shorter text is first, so "a" < "ab". The n != 0 guard keeps memcmp from getting the data
// pointer of an empty view.
int CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n != 0) {
    const int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Bytes are compared unsigned after lowering ASCII letters, so "Zeta" against "alpha" compares 'z'
// with 'a' and gives 1, and 0x80 sorts after 0x7f.
int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The size test skips the scan for texts of different lengths, which can never compare equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Equal folds fall back to raw bytes: "Élan" and "éLAN" fold alike, and 0x89 < 0xA9 puts "Élan"
// first, so only identical texts are neither less than the other.
bool NameLess(std::string_view a, std::string_view b) {
  const int c = CompareFolded(a, b);
  return c != 0 ? c < 0 : CompareBytes(a, b) < 0;
}

namespace {

// One pass without a branch per byte: most tags are ASCII alone, and they skip the library.
bool IsAscii(std::string_view s) {
  // The OR of all bytes is below 0x80 only when no byte has its high bit set; an empty text counts
  // as ASCII.
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Whether a character stays as it is in the composed form whatever stands around it: no
// combining mark, no character the composed form replaces, none that composes with the
// one before it. The blocks most tags are written in (Latin, Cyrillic, kana, Han, Hangul
// syllables, punctuation, currency); any other character makes the run go through the
// library's composition, which costs more than the fold itself.
bool StaysComposed(char32_t c) {
  return c < 0x300 || (c >= 0x400 && c <= 0x482) || (c >= 0x48A && c <= 0x52F) || (c >= 0x2010 && c <= 0x2027) ||
         (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20C0) || (c >= 0x3040 && c <= 0x3098) ||
         (c >= 0x309B && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3);
}

// The library's case folding maps each character alone, whatever stands around it: each
// character's fold is asked of it once, by blocks of 256 characters as they are first
// met, and kept for the process (a call per character would cost an allocation each).
class CharacterFolds {
 public:
  // The fold of `c` (a character, no surrogate).
  std::string_view Of(char32_t c) {
    // The high bits pick the block and the low byte the slot: U+00C9 is slot 0xC9 of block 0. The
    // view points into a block kept for the process, so it stays valid.
    const Block& b = BlockOf(c >> 8);
    const std::size_t i = c & 0xFF;
    return std::string_view(b.bytes).substr(b.start[i], b.start[i + 1] - b.start[i]);
  }

 private:
  // 0x110000 >> 8 gives 4352 blocks, one per 256 code points up to U+10FFFF.
  static constexpr std::size_t kBlocks = 0x110000 >> 8;
  // The folds of the block's 256 characters lie end to end in bytes; start has 257 entries so the
  // last character's end is start[256].
  struct Block {
    std::array<std::uint16_t, 257> start{};  // the fold of character i is bytes[start[i], start[i + 1])
    std::string bytes;
  };

  const Block& BlockOf(std::size_t index) {
    // The acquire load pairs with the release store below, so a pointer seen here comes with a
    // fully built block, without taking the lock.
    if (const Block* made = ready_[index].load(std::memory_order_acquire)) return *made;
    std::lock_guard<std::mutex> lock(making_);
    // Checked again under the mutex: another thread may have built the block between the load and
    // the lock, and building it again would destroy a block whose views are already handed out.
    if (!owned_[index]) {
      auto block = std::make_unique<Block>();
      for (std::size_t i = 0; i < 256; ++i) {
        block->start[i] = static_cast<std::uint16_t>(block->bytes.size());
        const char32_t c = static_cast<char32_t>((index << 8) | i);
        std::string one;
        AppendUtf8(one, c);
        // Surrogates get no fold; they and any character GLib returns nothing for keep their own
        // UTF-8 bytes. g_free accepts a null pointer.
        gchar* folded = (c >= 0xD800 && c <= 0xDFFF) ? nullptr : g_utf8_casefold(one.data(), static_cast<gssize>(one.size()));
        block->bytes += folded != nullptr ? std::string_view(folded) : std::string_view(one);
        g_free(folded);
      }
      block->start[256] = static_cast<std::uint16_t>(block->bytes.size());
      owned_[index] = std::move(block);
      ready_[index].store(owned_[index].get(), std::memory_order_release);
    }
    return *owned_[index];
  }

  // ready_ starts all null and is what readers load; owned_ keeps each block alive and is only
  // touched under making_.
  std::array<std::atomic<const Block*>, kBlocks> ready_{};
  std::array<std::unique_ptr<Block>, kBlocks> owned_;
  std::mutex making_;
};

CharacterFolds& Folds() {
  // A function-local static is built once on first use, and its initialisation is thread-safe.
  static CharacterFolds folds;
  return folds;
}

// Appends the fold of `segment`, well-formed UTF-8 without a NUL: each character's fold;
// then, unless every folded character stays as it is, the composed form of the whole (an
// accent written apart composes with the letter before it, ASCII or not).
void AppendFoldedSegment(std::string_view segment, std::string& out) {
  // begin marks where this segment's fold starts in out, so only that part goes to composition.
  const std::size_t begin = out.size();
  bool composed = true;
  for (std::size_t i = 0; i < segment.size();) {
    // ASCII bytes are lowered in place and never clear composed, since every character below 0x300
    // stays composed.
    if (static_cast<unsigned char>(segment[i]) < 0x80) {
      out += ToLowerAscii(segment[i++]);
      continue;
    }
    char32_t c = 0;
    // The caller passes only well-formed UTF-8, so n is nonzero here and c is a character.
    const std::size_t n = Utf8CharLength(segment, i, &c);
    const std::string_view f = Folds().Of(c);
    // Once one folded character falls outside the stay-composed blocks, composition will run
    // anyway and later checks are skipped; a fold that fails to decode also turns composition on.
    if (composed) {
      for (std::size_t k = 0; k < f.size() && composed;) {
        char32_t folded = 0;
        const std::size_t m = Utf8CharLength(f, k, &folded);
        composed = m != 0 && StaysComposed(folded);
        k += m != 0 ? m : 1;
      }
    }
    out.append(f);
    i += n;
  }
  // Example: "E" plus U+0301 folds to "e" plus U+0301, which is outside the blocks, so the
  // appended range is composed into "é".
  if (composed) return;
  gchar* normal = g_utf8_normalize(out.data() + begin, static_cast<gssize>(out.size() - begin), G_NORMALIZE_NFC);
  // When GLib gives no result, the uncomposed fold stays.
  if (normal == nullptr) return;
  out.resize(begin);
  out.append(normal);
  g_free(normal);
}

}  // namespace

void FoldCaseInto(std::string_view s, std::string& out) {
  // ASCII text folds byte for byte into out resized in place, so out allocates only when it must
  // grow.
  if (IsAscii(s)) {
    out.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = ToLowerAscii(s[i]);
    return;
  }
  out.clear();
  out.reserve(s.size() + s.size() / 8);
  std::size_t i = 0;
  // Splits s into maximal runs of well-formed UTF-8 without a NUL, each folded as one segment.
  // Example: "A", NUL, "É" gives the run "A", the NUL copied alone, then the run "É". A combining
  // mark after a bad byte therefore never composes with the letter before that byte.
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\0') {
      const std::size_t n = Utf8CharLength(s, j);
      if (n == 0) break;
      j += n;
    }
    if (j > i) {
      AppendFoldedSegment(s.substr(i, j - i), out);
      i = j;
    } else {
      out += s[i++];  // a NUL, or a byte that starts no character, stays as it is
    }
  }
}

std::string FoldCase(std::string_view s) {
  std::string out;
  FoldCaseInto(s, out);
  return out;
}

int CompareFolded(std::string_view a, std::string_view b) {
  // ASCII texts fold as ToLowerAscii, so CompareNoCase already gives the byte order of their
  // folds.
  if (IsAscii(a) && IsAscii(b)) return CompareNoCase(a, b);
  if (a == b) return 0;
  // Texts apart at an ASCII letter with ASCII (or nothing) after it in both are apart
  // there in their folds too: what comes before folds alike, and nothing after composes
  // with the letter.
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t p = 0; p < n; ++p) {
    const unsigned char x = static_cast<unsigned char>(ToLowerAscii(a[p]));
    const unsigned char y = static_cast<unsigned char>(ToLowerAscii(b[p]));
    // From the first non-ASCII byte in either text, the folds can no longer be judged from the
    // bytes.
    if ((x | y) >= 0x80) break;
    if (x == y) continue;
    const auto plainAfter = [p](std::string_view s) {
      return p + 1 >= s.size() || static_cast<unsigned char>(s[p + 1]) < 0x80;
    };
    // Example: "xe" plus U+0301 against "xF" differ at p = 1, but the byte after 'e' is 0xCC, so
    // the full fold decides: "é" sorts after "f".
    if (plainAfter(a) && plainAfter(b)) return x < y ? -1 : 1;
    break;
  }
  // Per-thread buffers keep their capacity between calls and are never shared by two threads.
  thread_local std::string foldA;
  thread_local std::string foldB;
  FoldCaseInto(a, foldA);
  FoldCaseInto(b, foldB);
  return CompareBytes(foldA, foldB);
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return EqualsNoCase(a, b);
  // Same shortcuts and per-thread buffers as CompareFolded, without the prefix scan.
  if (a == b) return true;
  thread_local std::string foldA;
  thread_local std::string foldB;
  FoldCaseInto(a, foldA);
  FoldCaseInto(b, foldB);
  return foldA == foldB;
}

void SortNames(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // Each name is folded once and moved into its pair; the vector holds moved-from strings until
  // the last loop moves them back.
  for (std::string& name : names) keyed.emplace_back(FoldCase(name), std::move(name));
  // Same order as NameLess: folds first, then raw bytes, so "ALPHA" sorts before "alpha".
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    const int c = CompareBytes(x.first, y.first);
    return c != 0 ? c < 0 : CompareBytes(x.second, y.second) < 0;
  });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

bool ContainsFolded(std::string_view hay, std::string_view needle, std::string& scratch) {
  const std::size_t m = needle.size();
  if (m == 0) return true;
  if (!IsAscii(hay)) {
    // Non-ASCII hay is folded whole into the caller's scratch, which keeps its capacity for the
    // next call.
    FoldCaseInto(hay, scratch);
    return scratch.find(needle) != std::string::npos;
  }
  // ASCII hay: folded as it is read. A needle that is not ASCII matches none of it.
  if (m > hay.size()) return false;
  const char first = needle[0];
  // The needle is a fold, so its ASCII letters are lower case; a hay byte matches the first one as
  // it is or in upper case. A non-ASCII first byte matches no ASCII hay byte.
  const char firstUpper = ToUpperAscii(first);
  const std::size_t last = hay.size() - m;
  const char* h = hay.data();
  for (std::size_t i = 0; i <= last; ++i) {
    if (h[i] != first && h[i] != firstUpper) continue;
    std::size_t j = 1;
    while (j < m && ToLowerAscii(h[i + j]) == needle[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

int CompareNatural(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int zeros = 0;  // the first difference in leading zeros of equal numbers
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Both sides are at a digit, so the whole runs are compared as numbers.
    if (digit(a[i]) && digit(b[j])) {
      const std::size_t ai = i, bj = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      // as and bs mark the first significant digit, and the zeros skipped are as - ai and bs - bj.
      const std::size_t as = i, bs = j;
      while (i < a.size() && digit(a[i])) ++i;
      while (j < b.size() && digit(b[j])) ++j;
      // Without leading zeros the longer run is the larger number, however long.
      if (i - as != j - bs) return i - as < j - bs ? -1 : 1;
      if (const int c = a.substr(as, i - as).compare(b.substr(bs, j - bs)); c != 0) return c < 0 ? -1 : 1;
      // Equal numbers keep only the first difference in leading zeros, fewer zeros first, so
      // "1.mp3" sorts before "01.mp3"; it decides only when nothing else does.
      if (zeros == 0 && as - ai != bs - bj) zeros = as - ai < bs - bj ? -1 : 1;
      continue;
    }
    // Other bytes, including a digit against a non-digit, compare unsigned with ASCII letters
    // lowered.
    const unsigned char x = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(ToLowerAscii(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  if (zeros != 0) return zeros;
  // Equal in every other respect: NameLess puts "ABC" before "abc" and gives 0 only for identical
  // texts.
  return NameLess(a, b) ? -1 : NameLess(b, a) ? 1 : 0;
}

std::size_t FindNoCase(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

std::size_t Utf8CharLength(std::string_view s, std::size_t at, char32_t* codePoint) {
  if (at >= s.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) {
    if (codePoint != nullptr) *codePoint = c;
    return 1;
  }
  // The lead byte gives the count of continuation bytes and its payload bits; a continuation byte,
  // or 0xF8 and above, starts no character.
  std::size_t need = 0;
  char32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (need >= s.size() - at) return 0;  // cut short
  for (std::size_t k = 1; k <= need; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[at + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min rejects overlong forms (C0 AF decodes to 0x2F, below 0x80). Leads F5 to F7 pass the mask
  // but fail the range test, and surrogates are refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = cp;
  return need + 1;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8CharLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// cp is not checked; a surrogate value is encoded in three bytes like any other.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string WesternCodePageToUtf8(std::string_view text) {
  // Each byte from 0x80 to 0x9F maps to the code point at index byte - 0x80; every other byte is
  // its own code point.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

std::size_t Utf8PrefixLength(std::string_view s, std::size_t maxBytes) {
  // s[maxBytes] is the first byte dropped; if it is a continuation byte, its character straddles
  // the cut.
  if (s.size() <= maxBytes) return s.size();
  std::size_t n = maxBytes;
  // Step back over continuation bytes to the lead byte of the character at the cut.
  std::size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80 && n - lead < 3) --lead;
  // Example: "a" plus "é" with maxBytes 2 has s[2] = 0xA9, which steps back to the lead at 1, so
  // one byte is kept. Five 0x80 bytes step back to 0 and still find no lead, so they are cut at 2.
  if ((static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) return n;  // not UTF-8: cut bytes as they are
  return lead;
}

void CopyToField(char* field, std::size_t capacity, std::string_view s) {
  // With capacity 0 there is no room even for the NUL; otherwise the NUL lands at n, which is at
  // most capacity - 1.
  if (capacity == 0) return;
  const std::size_t n = Utf8PrefixLength(s, capacity - 1);
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

std::string_view ReadField(const char* field, std::size_t capacity) {
  const void* nul = std::memchr(field, 0, capacity);
  return std::string_view(field, nul ? static_cast<const char*>(nul) - field : capacity);
}

std::string BlankControls(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The cast comes first because bytes of 0x80 and above are negative as plain char and must not
    // be blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at every position without advancing pos, so the text comes back
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes past the match, so replaced text is never searched again: a, three
    // backslashes, b, with each pair turned into one, gives a, two backslashes, b.
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Only the six ASCII white-space bytes are taken off; a NUL or a no-break space at an end stays.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::vector<std::string_view> SplitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(start, at - start));
    // Example at ',': "a,,b" gives "a" and resumes at 3, so the second comma stays in ",b"; past
    // the end, find returns npos.
    start = at + 1;
    from = at + 2;  // the character right after a separator is never one itself
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> SplitDroppingEmpty(std::string_view text, std::string_view delimiters) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Letting start reach size lets the last piece end at the text's end; then start is size + 1 and
  // the loop stops. An empty text gives no pieces.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

ScannedNumber ScanNumber(std::string_view text) {
  ScannedNumber n;
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  // A sign is taken even when no digits follow, so "- 1" reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  constexpr std::uint64_t kMax = UINT64_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // magnitude * 10 + digit passes UINT64_MAX exactly when magnitude > (UINT64_MAX - digit) / 10.
    // Testing before multiplying keeps the arithmetic from wrapping, and later digits are not
    // read.
    if (n.magnitude > (kMax - digit) / 10) {
      n.magnitude = kMax;
      n.overflow = true;
      break;
    }
    n.magnitude = n.magnitude * 10 + digit;
  }
  return n;
}

namespace {

template <typename Int>
Int Pinned(std::string_view text) {
  const ScannedNumber n = ScanNumber(text);
  // The smallest value's magnitude is one more than the largest value.
  const auto largest = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (n.negative) {
    // For int32, a negative magnitude of 2147483648 gives INT32_MIN here, and anything larger is
    // pinned to it too.
    if (n.magnitude > largest) return std::numeric_limits<Int>::min();
    // The magnitude fits in Int here, so casting before negating cannot wrap.
    return static_cast<Int>(-static_cast<Int>(n.magnitude));
  }
  return n.magnitude > largest ? std::numeric_limits<Int>::max() : static_cast<Int>(n.magnitude);
}

}  // namespace

std::int32_t ParseInt32(std::string_view text) { return Pinned<std::int32_t>(text); }
std::int64_t ParseInt64(std::string_view text) { return Pinned<std::int64_t>(text); }

std::string Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = VPrintf(format, args);
  va_end(args);
  return text;
}

std::string VPrintf(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  // The first pass, with no buffer, measures the length and uses up args, which is why the copy is
  // made before it.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n));
    // size + 1 covers the NUL that vsnprintf writes onto the string's own terminator. A count of
    // zero or less leaves the text empty.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace platform
