/*
 * Sends response bytes over a socket and builds the text of HTTP responses. Connection holds small
 * writes in pending_ and pushes them to the socket with sendmsg. When the socket is full it waits
 * with poll, and it turns a closed peer or a stall into a FileException. The free functions build
 * the status line with its security headers, the header block and the error page. The status line
 * goes out before the header block, and Flush must end each response to send whatever is still
 * held.
 */
#include "web/http/response.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <chrono>
#include <cstdio>

#include "common/identity.h"
#include "common/version.h"
#include "web/http/http_exception.h"
#include "web/http/http_tables.h"

namespace web {

namespace {

// Write holds bytes until they would reach this size (16384), then hands the held bytes and the
// new ones to the socket in one call.
constexpr std::size_t kSendBlock = 16 * 1024;

// The version is read once per process. The header text is cached per thread and rebuilt whenever
// the manager name differs from the cached one, so a name set after the first request still
// appears.
const std::string& ServerHeaderValue() {
  // The module's version is read from its file once; the identity is filled at start-up.
  static const std::string version = [] {
    std::string v;
    GetModuleVersion(v);
    return v;
  }();
  thread_local std::string cachedName;
  thread_local std::string cachedValue;
  if (cachedValue.empty() || cachedName != g_ProductIdentity.managerName) {
    cachedName = g_ProductIdentity.managerName;
    cachedValue = SanitizeHeaderValue(cachedName + " " + version);
  }
  return cachedValue;
}

}  // namespace

Connection::Connection(HttpServer* server, int fd, std::string peerAddress, std::string localAddress,
                       int localPort, int stallTimeoutMs)
    : server_(server),
      fd_(fd),
      peerAddress_(std::move(peerAddress)),
      localAddress_(std::move(localAddress)),
      localPort_(localPort),
      stallTimeoutMs_(stallTimeoutMs) {}

// Marks the connection dead and drops the held bytes before throwing, so any later Write or Flush
// throws at once without touching the socket.
void Connection::Gone(const char* why) {
  gone_ = true;
  pending_.clear();
  throw FileException(FileException::Cause::PeerGone, why);
}

void Connection::Write(std::string_view bytes) {
  if (gone_) Gone("the peer has gone");
  // For example, with 10000 bytes held, a 7000-byte write makes 17000, which is not under 16384,
  // so both go out together without first being copied into pending_.
  if (pending_.size() + bytes.size() < kSendBlock) {
    pending_.append(bytes);
    return;
  }
  Send(pending_, bytes);
  pending_.clear();
}

// Required at the end of a response, because Write may still hold up to 16383 bytes.
void Connection::Flush() {
  if (gone_) Gone("the peer has gone");
  if (pending_.empty()) return;
  Send(pending_, {});
  pending_.clear();
}

void Connection::Send(std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  // An empty first part is skipped, so sendmsg starts at the first part that has bytes.
  int index = first.empty() ? 1 : 0;
  while (index < 2) {
    msghdr msg{};
    msg.msg_iov = parts + index;
    msg.msg_iovlen = static_cast<std::size_t>(2 - index);
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising SIGPIPE.
    const ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Gone("the connection was closed or reset");
      // A full socket waits up to stallTimeoutMs_ for room. A timeout or a poll failure treats the
      // peer as gone.
      pollfd p{fd_, POLLOUT, 0};
      int r;
      do {
        r = poll(&p, 1, stallTimeoutMs_);
      } while (r < 0 && errno == EINTR);
      if (r <= 0) Gone("the peer stopped reading");
      continue;
    }
    auto sent = static_cast<std::size_t>(n);
    // Handles partial sends. With parts of 10000 and 7000 bytes and n = 12000, the first part is
    // passed over, leaving sent = 2000, so the second part resumes 2000 bytes in with 5000 left.
    while (index < 2 && sent >= parts[index].iov_len) {
      sent -= parts[index].iov_len;
      ++index;
    }
    if (index < 2) {
      parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + sent;
      parts[index].iov_len -= sent;
    }
  }
}

void SocketWriteText(Connection& connection, std::string_view text) { connection.Write(text); }

std::string StatusLineText(int status) {
  char line[64];
  // %3d pads the code to three characters. The longest listed reason, with its prefix and CRLF,
  // fits in 64 bytes.
  std::snprintf(line, sizeof line, "HTTP/1.1 %3d %s\r\n", status, HttpStatusText(status));
  std::string out = line;
  out += "Server: " + ServerHeaderValue() + "\r\n";
  out += "Date: " + HttpDateText(std::time(nullptr)) + " GMT\r\n";
  // Another site's page must not show this one in a frame (and trick a click on it), nor
  // have a file of it read as a script or a style it was not sent as.
  out += "X-Frame-Options: SAMEORIGIN\r\n";
  out += "Content-Security-Policy: frame-ancestors 'self'\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  return out;
}

void WriteStatusLine(Connection& connection, int status) { SocketWriteText(connection, StatusLineText(status)); }

std::string WriteResponseHeaders(Connection& connection, int status, std::int64_t contentLength,
                                 int contentTypeCode, std::string_view attachmentName, std::int64_t rangeStart,
                                 std::int64_t rangeEnd, RangeOffer ranges) {
  // The block is built before the status line is written, then returned so the caller has the
  // exact headers that were sent.
  std::string block = ResponseHeaderBlock(contentLength, contentTypeCode, attachmentName, rangeStart,
                                          std::time(nullptr), rangeEnd, ranges);
  WriteStatusLine(connection, status);
  SocketWriteText(connection, block);
  return block;
}

// Builds a whole response as text (headers, blank line and HTML body) but writes nothing to the
// connection.
std::string ErrorPageText(const HttpException& error) {
  std::string page = StatusLineText(error.status());
  page += std::string("Content-Type: ") + ContentTypeForCode(kContentHtml) + "\r\n";
  page += error.extraHeaders();
  page += "\r\n<html><title>";
  page += g_ProductIdentity.webServerName;
  page += "</title><body>";
  page += error.message();
  // A mistyped address leads somewhere useful.
  if (error.status() == 404) page += "<p><a href=\"/\">Back to the overview</a></p>";
  page += "</body></html>\r\n";
  return page;
}

}  // namespace web
