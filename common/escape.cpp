/*
 * Each routine builds a new string in one left-to-right pass. Five of them share Translate, each
 * with its own table, where the first entry that matches wins. XmlEscapeText reads UTF-8
 * characters itself. EscapeControlCharacters reserves a string and hands the work to
 * AppendEscapedControlCharacters.
 */
#include "common/escape.h"

#include <utility>

#include "platform/text/text.h"

namespace {

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// One pass: at each position the first table entry that matches is replaced, anything
// else is copied. Runs without a character any entry starts with are copied whole.
template <std::size_t N>
std::string Translate(std::string_view text, const Replacement (&table)[N]) {
  // Gathers each distinct first character of the `from` strings, so find_first_of can jump to the
  // next place a replacement might start; at most N slots are filled.
  char starts[N + 1] = {};
  std::size_t distinct = 0;
  for (const Replacement& r : table) {
    if (std::string_view(starts, distinct).find(r.from[0]) == std::string_view::npos) starts[distinct++] = r.from[0];
  }
  const std::string_view firsts(starts, distinct);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  while (i < text.size()) {
    // Example, DecodeUrlTokens("|plus|amp|"): "|plus|" matches at 0 and gives "+", then "amp" is
    // copied as one run, and the last "|" starts no token and is copied alone, giving "+amp|".
    const std::size_t next = text.find_first_of(firsts, i);
    if (next == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, next - i));
    i = next;
    bool replaced = false;
    for (const Replacement& r : table) {
      // When fewer bytes are left than `from` has, compare is nonzero, so an entry cut off by the
      // end of the text never matches.
      if (text.compare(i, r.from.size(), r.from) == 0) {
        out.append(r.to);
        i += r.from.size();
        replaced = true;
        break;
      }
    }
    // A first character with no whole match is copied alone, so "&am;p" keeps its "&".
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

constexpr Replacement kHtmlEscape[] = {
    {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&#39;"}};
constexpr Replacement kHtmlEscapeText[] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}};
constexpr Replacement kHtmlUnescape[] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
// The escaped quotes travel as the quote tokens: their "#" and "&" would break a query.
constexpr Replacement kEncodeTokens[] = {
    {"&amp;", "|amp|"}, {"&#39;", "|quote|"}, {"&quot;", "|dquote|"}, {"+", "|plus|"}, {"?", "|qmark|"},
    {"#", "|hash|"},    {"=", "|eq|"},        {"'", "|quote|"},       {"\"", "|dquote|"}};
// Every token starts with "|", so a "|" not followed by a whole token stays as it is.
constexpr Replacement kDecodeTokens[] = {{"|amp|", "&"}, {"|plus|", "+"}, {"|qmark|", "?"},
                                         {"|hash|", "#"}, {"|eq|", "="},   {"|quote|", "'"},
                                         {"|dquote|", "\""}};

}  // namespace

std::string HtmlEscape(std::string_view text) { return Translate(text, kHtmlEscape); }
std::string HtmlEscapeText(std::string_view text) { return Translate(text, kHtmlEscapeText); }
std::string XmlEscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = platform::Utf8CharLength(text, i, &cp);
    // A length of 0 marks a byte that starts no character. That byte, U+FFFE and U+FFFF each
    // become U+FFFD, and at least one byte is used up, so the loop always moves on.
    if (n == 0 || cp == 0xFFFE || cp == 0xFFFF) {
      out += "\xEF\xBF\xBD";
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t':
      case '\n':
      case '\r': out += static_cast<char>(cp); break;
      default:
        // Other bytes below 0x20 become a blank; from 0x20 up, 0x7F included, the original bytes
        // are kept.
        if (cp < 0x20) {
          out += ' ';
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  return out;
}

std::string HtmlUnescape(std::string_view text) { return Translate(text, kHtmlUnescape); }
std::string EncodeUrlTokens(std::string_view text) { return Translate(text, kEncodeTokens); }
std::string DecodeUrlTokens(std::string_view text) { return Translate(text, kDecodeTokens); }

void AppendEscapedControlCharacters(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes of 0x80 and up count as printable, so UTF-8 sequences pass through unchanged.
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      // High nibble, then low nibble: ESC (0x1B) gives "\x1B" from kHex[1] and kHex[11].
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedControlCharacters(out, text);
  return out;
}
