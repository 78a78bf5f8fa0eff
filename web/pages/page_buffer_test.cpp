// A page kept for sending: its bytes come back whole and in order, and past its bound it
// holds no more in memory.
#include "web/pages/page_buffer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "testing/temp_home.h"
#include "web/http/response.h"

namespace web {

namespace {

// Each case writes patterned pieces into a buffer with a 1000-byte bound, so modest pages already
// spill to the file. The pieces are joined into the expected page, and that is checked against the
// spill state, size, memory held and the bytes SendTo delivers. Each page is sent twice, which
// checks that sending leaves the buffer unchanged.
constexpr std::size_t kBound = 1000;

// What the buffer sends, read on the other end of a socket pair while it sends.
std::string Sent(const PageBuffer& page) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // The reader runs on its own thread so that a page larger than the socket's buffer cannot block
  // SendTo. It reads until read returns 0.
  auto received = std::async(std::launch::async, [fd = ends[1]] {
    std::string out;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  });
  {
    Connection connection(nullptr, ends[0], "127.0.0.1", "127.0.0.1", 80, 10000);
    page.SendTo(connection);
    connection.Flush();
  }
  // Ending the write side is what makes the reader's read return 0, so the future can complete.
  shutdown(ends[0], SHUT_WR);
  std::string out = received.get();
  close(ends[0]);
  close(ends[1]);
  return out;
}

std::string Pattern(std::size_t size, char seed) {
  std::string out(size, '\0');
  // The bytes repeat every 61 positions, and each piece starts from its own seed, so a dropped or
  // reordered block changes the result.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i % 61);
  return out;
}

class PageBufferTest : public TempHome {};

TEST_F(PageBufferTest, BytesComeBackWholeAndMemoryStaysBounded) {
  struct Case {
    const char* what;
    std::vector<std::size_t> writes;
    bool spills;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"small pieces within the bound", {10, 200, 1, 789}, false},
      {"one piece past the bound", {kBound + 1}, true},
      {"small pieces past the bound", std::vector<std::size_t>(3000, 7), true},
      {"pieces larger than a file block", {500, 300000, 20, 70000, 3}, true},
      {"many blocks of small pieces", std::vector<std::size_t>(40000, 13), true},
  };
  for (const Case& c : cases) {
    PageBuffer page(kBound);
    std::string expected;
    char seed = 'a';
    for (const std::size_t n : c.writes) {
      const std::string piece = Pattern(n, seed);
      seed = seed == 'z' ? 'a' : static_cast<char>(seed + 1);
      page.Write(piece);
      expected += piece;
    }
    EXPECT_EQ(page.spilled(), c.spills) << c.what;
    EXPECT_EQ(page.size(), expected.size()) << c.what;
    // The limit is the bound plus one 64 KiB staging block, the same size as kFileBlock.
    EXPECT_LE(page.memoryHeld(), kBound + 64 * 1024) << c.what;
    const std::string sent = Sent(page);
    EXPECT_EQ(sent.size(), expected.size()) << c.what;
    EXPECT_TRUE(sent == expected) << c.what;
    EXPECT_TRUE(Sent(page) == expected) << c.what << ": sent twice";
  }
}

}  // namespace

}  // namespace web
