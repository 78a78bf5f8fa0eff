/*
 * Parses a request head into method, canonical URL, raw query, version and lower-cased headers. It
 * throws HttpException 400 for malformed input and 405 for an unknown method. Parse must run
 * before the accessors, which read what it stored. MayChange decides from Sec-Fetch-Site if
 * present, then from Origin or Referer against Host, and otherwise from whether the peer is
 * loopback. TraceEcho rebuilds the stored head without credential headers, and BasicCredentials
 * decodes a strict Basic value.
 */
#include "web/http/http_request.h"

#include <arpa/inet.h>
#include <nettle/base64.h>

#include <cstdint>

#include "platform/text/text.h"
#include "web/http/http_exception.h"
#include "web/http/http_tables.h"

namespace web {

namespace {

[[noreturn]] void BadRequest() { throw HttpException(400); }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


void DropLastSegment(std::string& out) {
  const std::size_t slash = out.rfind('/');
  // With no slash, everything goes. With "/a/b", "/a" is left.
  out.erase(slash == std::string::npos ? 0 : slash);
}

// Resolves "." and ".." segments of a path that begins with "/"; the result begins with
// "/" too, and ".." at the root stays at the root.
std::string RemoveDotSegments(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    const std::string_view rest = p.substr(i);
    // Skipping two characters leaves the following "/" to start the next round, so "/./x"
    // continues as "/x".
    if (rest.starts_with("/./")) {
      i += 2;
    } else if (rest == "/.") {
      out.push_back('/');
      break;
    } else if (rest.starts_with("/../")) {
      DropLastSegment(out);
      i += 3;
    } else if (rest == "/..") {
      DropLastSegment(out);
      out.push_back('/');
      break;
    } else {
      // A plain segment is copied with its leading slash. A segment such as "/..." is not a dot
      // segment and lands here.
      std::size_t next = p.find('/', i + 1);
      if (next == std::string_view::npos) next = n;
      out.append(p.substr(i, next - i));
      i = next;
    }
  }
  return out;
}

// "host:port" of an authority ("name", "name:port", "[v6]:port"), the host in lower case,
// `defaultPort` when none is written; empty for anything else (user information, a port
// that is no number in 1..65535).
std::string AuthorityKey(std::string_view text, int defaultPort) {
  text = platform::TrimView(text);
  std::string_view host = text;
  std::string_view port;
  // A bracketed IPv6 host keeps its brackets in the key.
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    if (!rest.empty()) port = rest.substr(1);
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of("@/?#\\ ") != std::string_view::npos) return {};
  int number = defaultPort;
  // An empty port, as in "host:", falls back to defaultPort.
  if (!port.empty()) {
    // Allowing at most five digits keeps stoi from overflowing, and the range check then rejects
    // values like "99999".
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
    number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return {};
  }
  // Example: "Example.COM" with default 80 gives "example.com:80".
  return platform::ToLowerAscii(host) + ":" + std::to_string(number);
}

// The authority key of an http or https address (an Origin or a Referer value); empty for
// any other ("null", a file, a scheme of its own).
std::string OriginKey(std::string_view url) {
  int defaultPort = 0;
  if (platform::StartsWithNoCase(url, "http://")) {
    url.remove_prefix(7);
    defaultPort = 80;
  } else if (platform::StartsWithNoCase(url, "https://")) {
    url.remove_prefix(8);
    defaultPort = 443;
  } else {
    return {};
  }
  return AuthorityKey(url.substr(0, url.find_first_of("/?#")), defaultPort);
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
  in_addr v4{};
  // Only IPv4 text parses with AF_INET, so "::1" is false. ntohl puts the first octet in the top
  // byte.
  return inet_pton(AF_INET, std::string(address).c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded byte is not examined again, so "%2541" becomes "%41", not "A".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string CanonicalizeUrl(std::string_view url) {
  if (url.empty() || url.front() != '/') BadRequest();
  const std::size_t q = url.find('?');
  // Decoding comes before the checks, so an encoded control byte such as "%00" is refused too.
  std::string path = PercentDecode(url.substr(0, q));
  for (char& c : path) {
    if (IsControl(static_cast<unsigned char>(c))) BadRequest();
    // Backslashes become slashes before dot segments are resolved, so "\..\" is treated like
    // "/../".
    if (c == '\\') c = '/';
  }
  std::string out = RemoveDotSegments(path);
  if (q != std::string_view::npos) {
    // The query keeps its "?" and is decoded, and only a NUL byte is refused. rawQuery_ holds the
    // undecoded form.
    const std::string query = PercentDecode(url.substr(q));
    if (query.find('\0') != std::string::npos) BadRequest();
    out += query;
  }
  return out;
}

void HttpRequest::Parse(std::string_view head) {
  if (head.size() <= 3 || !head.ends_with("\r\n\r\n")) BadRequest();
  if (head.find('\0') != std::string_view::npos) BadRequest();
  // The raw head is kept for TraceEcho.
  raw_.assign(head);
  // The request line is the first piece. The pieces after it still carry the "\n" that followed
  // each "\r", which ParseHeaderLine trims away.
  const std::vector<std::string_view> lines = SplitOnChar(head, '\r');
  ParseRequestLine(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) ParseHeaderLine(lines[i]);
}

void HttpRequest::ParseRequestLine(std::string_view line) {
  for (char c : line) {
    if (IsControl(static_cast<unsigned char>(c))) BadRequest();
  }
  const std::vector<std::string_view> pieces = SplitOnChar(line, ' ');
  // Splitting on single spaces means a doubled space yields an extra, empty piece, which is
  // refused.
  if (pieces.size() != 3) BadRequest();
  method_ = HttpMethodCode(pieces[0]);
  if (method_ == 0) throw HttpException(405);
  url_ = CanonicalizeUrl(pieces[1]);
  const std::size_t q = pieces[1].find('?');
  rawQuery_ = q == std::string_view::npos ? std::string() : std::string(pieces[1].substr(q + 1));
  version_ = ParseHttpVersion(pieces[2]);
  if (version_ == 0) BadRequest();
}

void HttpRequest::ParseHeaderLine(std::string_view line) {
  const std::string_view text = platform::TrimView(line);
  for (char c : text) {
    if (c != '\t' && IsControl(static_cast<unsigned char>(c))) BadRequest();
  }
  const std::size_t colon = text.find(':');
  // A line without a colon, such as the empty lines at the end of the head, is ignored.
  if (colon == std::string_view::npos) return;
  std::string name = platform::ToLowerAscii(platform::TrimView(text.substr(0, colon)));
  // A repeated header replaces the earlier value. Names are stored in lower case, so Header
  // expects a lower-case name.
  headers_[std::move(name)] = platform::Trim(text.substr(colon + 1));
}

const std::string* HttpRequest::Header(std::string_view lowerName) const {
  const auto it = headers_.find(lowerName);
  return it == headers_.end() ? nullptr : &it->second;
}

bool HttpRequest::MayChange(std::string_view peerAddress) const {
  if (const std::string* site = Header("sec-fetch-site")) {
    // When Sec-Fetch-Site is present, it alone decides. Any value other than "same-origin" or
    // "none" is refused.
    return platform::EqualsNoCase(*site, "same-origin") || platform::EqualsNoCase(*site, "none");
  }
  const std::string* source = Header("origin");
  if (!source) source = Header("referer");
  if (source) {
    const std::string* host = Header("host");
    // A Host without a port is keyed with port 80, and one that AuthorityKey turns down gives an
    // empty key, which never matches.
    const std::string own = host ? AuthorityKey(*host, 80) : std::string();
    return !own.empty() && OriginKey(*source) == own;
  }
  // With no header telling where the request comes from, only an IPv4 127.x.x.x peer may change
  // anything.
  return IsLoopbackAddress(peerAddress);
}

std::string HttpRequest::TraceEcho() const {
  const std::vector<std::string_view> lines = SplitOnChar(raw_, '\r');
  std::string out;
  out.reserve(raw_.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      const std::string_view text = platform::TrimView(lines[i]);
      const std::string name = platform::ToLowerAscii(platform::TrimView(text.substr(0, text.find(':'))));
      // Names are trimmed and lower-cased the way ParseHeaderLine does it, so any spelling of
      // these headers is left out.
      if (text.find(':') != std::string_view::npos && (name == "authorization" || name == "proxy-authorization")) {
        continue;
      }
      // This puts back the "\r" the split removed, before each kept line after the first.
      out.push_back('\r');
    }
    out.append(lines[i]);
  }
  return out;
}

std::optional<std::string> BasicCredentials(std::string_view authorization) {
  // The scheme is matched case-sensitively, with exactly one space after it.
  if (!authorization.starts_with("Basic ")) return std::nullopt;
  const std::string_view text = authorization.substr(6);
  // The decoder refuses other characters, padding before the end, bits after the last
  // byte and a last quad cut short, but passes over blanks: one text, one encoding, so
  // only the alphabet and "=" get that far.
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  if (text.empty() || text.find_first_not_of(kAlphabet) != std::string_view::npos) return std::nullopt;
  std::string decoded(BASE64_DECODE_LENGTH(text.size()), '\0');
  base64_decode_ctx decoder;
  base64_decode_init(&decoder);
  std::size_t length = 0;
  // Both update and final must succeed, and final refuses a last quad cut short. The characters
  // were already limited by the alphabet check above.
  if (!base64_decode_update(&decoder, &length, reinterpret_cast<std::uint8_t*>(decoded.data()), text.size(),
                            text.data()) ||
      !base64_decode_final(&decoder)) {
    return std::nullopt;
  }
  decoded.resize(length);
  return decoded;
}

}  // namespace web
