// The password file's reading and what the server remembers of peers, on a clock of the
// test's own.
#include "web/http/access_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace web {

namespace {

using namespace std::chrono_literals;
using Clock = PeerMemory::Clock;

TEST(PasswordFile, EntriesAndWhatIsWrongWithThem) {
  const struct {
    std::string text;
    std::vector<std::string> entries;
    std::vector<std::string> complaints;
  } cases[] = {
      // What the option page writes: comment lines only.
      {"# One user entry per line in this format: username:password\r\n"
       "# Hash indicates rest of line is a comment.\r\n",
       {},
       {}},
      {"  alice:secret  \r\nbob:pa:ss\ncarol\n\n", {"alice:secret", "bob:pa:ss"}, {}},
      {"alice:pa#ss\n", {"alice:pa"}, {"line 1: the entry of user \"alice\" ends at its \"#\" (what follows is a comment)"}},
      {"x\nalice:secret # the first user\n", {"alice:secret"},
       {"line 2: the entry of user \"alice\" ends at its \"#\" (what follows is a comment)"}},
      {"alice:\n:secret\n  : \nbob:#x\n", {},
       {"line 1: user \"alice\" has no password and is not used", "line 2: an entry without a user name is not used",
        "line 3: an entry without a user name is not used",
        "line 4: the entry of user \"bob\" ends at its \"#\" (what follows is a comment)",
        "line 4: user \"bob\" has no password and is not used"}},
      // A name in the log is one line, and a short one.
      {"a\x1b[2Jb:\n", {}, {"line 1: user \"a[2Jb\" has no password and is not used"}},
      {std::string(100, 'n') + ":\n", {},
       {"line 1: user \"" + std::string(64, 'n') + "...\" has no password and is not used"}},
  };
  for (const auto& c : cases) {
    const PasswordFile file = ParsePasswordFile(c.text);
    EXPECT_EQ(file.entries, c.entries) << c.text;
    EXPECT_EQ(file.complaints, c.complaints) << c.text;
  }
}

TEST(PasswordFile, CredentialsAreHeldOnlyWhenWhole) {
  const std::vector<std::string> entries = {"alice:secret", "bob:pa:ss", "Alice:other"};
  const struct {
    std::string credentials;
    bool held;
  } cases[] = {
      {"alice:secret", true}, {"bob:pa:ss", true},       {"Alice:other", true},  {"alice:secre", false},
      {"alice:secrets", false}, {"alice:Secret", false}, {"alice:other", false}, {"", false},
      {std::string("alice:secret\0", 13), false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsCredentials(entries, c.credentials), c.held) << c.credentials;
  EXPECT_FALSE(HoldsCredentials({}, "alice:secret"));
}

// A guess wrong in its first byte takes as long to refuse as one wrong in its last: a
// peer cannot find a password a byte at a time from the answers' times. (Long entries make
// a comparison that stops at the first difference take many times longer for the second.)
TEST(PasswordFile, ARefusalTakesAsLongHoweverNearTheGuessCame) {
  const std::string entry = "alice:" + std::string(1 << 20, 'p');
  const std::vector<std::string> entries = {entry};
  std::string early = entry, late = entry;
  early[6] = 'q';
  late.back() = 'q';
  const auto fastest = [&](const std::string& guess) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(HoldsCredentials(entries, guess));
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  // The fastest of several tries, taken in turns, sets aside the machine's other work.
  auto earlyBest = std::chrono::steady_clock::duration::max(), lateBest = earlyBest;
  for (int round = 0; round < 4; ++round) {
    earlyBest = std::min(earlyBest, fastest(early));
    lateBest = std::min(lateBest, fastest(late));
  }
  EXPECT_LT(lateBest, earlyBest * 3) << "early " << std::chrono::nanoseconds(earlyBest).count() << " ns, late "
                                     << std::chrono::nanoseconds(lateBest).count() << " ns";
}

TEST(PeerMemory, FailedSignInsHoldThePeerLongerAndLonger) {
  PeerMemory peers;
  peers.SetLimits({.freeFailures = 2, .holdMs = 1000, .maxHoldMs = 5000, .forgetMs = 60000});
  Clock::time_point now = Clock::now();
  const std::string guesser = "10.0.0.9";
  auto attempt = [&](bool right) { return peers.SignInAttempt(guesser, right, now); };
  // The free failures cost nothing.
  for (int i = 1; i <= 2; ++i) {
    const auto v = attempt(false);
    EXPECT_EQ(v.outcome, PeerMemory::SignIn::Refused);
    EXPECT_EQ(v.failures, i);
    EXPECT_EQ(v.holdSeconds, 0);
  }
  // Then each failure holds the peer, twice as long as the one before, up to the limit.
  for (const int hold : {1, 2, 4, 5, 5}) {
    const auto v = attempt(false);
    EXPECT_EQ(v.outcome, PeerMemory::SignIn::Refused);
    EXPECT_EQ(v.holdSeconds, hold);
    // While held even the right password is refused, and nothing is counted.
    now += std::chrono::milliseconds(hold * 1000 - 1);
    const auto held = attempt(true);
    EXPECT_EQ(held.outcome, PeerMemory::SignIn::Held) << hold;
    EXPECT_EQ(held.holdSeconds, 1);
    EXPECT_EQ(held.failures, v.failures);
    now += 1ms;
  }
  // Another peer is not held, and a right password clears the failures.
  EXPECT_EQ(peers.SignInAttempt("10.0.0.10", true, now).outcome, PeerMemory::SignIn::Accepted);
  EXPECT_EQ(attempt(true).outcome, PeerMemory::SignIn::Accepted);
  EXPECT_EQ(attempt(false).failures, 1);
  // A peer quiet for long enough starts afresh.
  attempt(false);
  now += 60001ms;
  EXPECT_EQ(attempt(false).failures, 1);
}

TEST(PeerMemory, BoundedAndHeldPeersStay) {
  PeerMemory peers;
  peers.SetLimits({.freeFailures = 0, .holdMs = 60000, .maxHoldMs = 60000, .forgetMs = 3600000});
  Clock::time_point now = Clock::now();
  EXPECT_EQ(peers.SignInAttempt("held", false, now).holdSeconds, 60);
  for (std::size_t i = 0; i < 2 * PeerMemory::kMaxPeers; ++i) {
    now += 1ms;
    peers.SignInAttempt("10.1." + std::to_string(i), true, now);
  }
  EXPECT_EQ(peers.SignInAttempt("held", true, now).outcome, PeerMemory::SignIn::Held);
}

TEST(PeerMemory, ABurstOfRefusalsKeepsAFewLines) {
  PeerMemory peers;
  Clock::time_point now = Clock::now();
  std::vector<std::uint64_t> written;
  for (int i = 0; i < 1000; ++i) {
    now += 10ms;
    const PeerMemory::RefusalLine line = peers.Refused("10.0.0.9", now, 1234);
    EXPECT_EQ(line.count, static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(line.since, 1234);
    if (line.write) written.push_back(line.count);
  }
  EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 32, 64, 128, 256, 512}));
  // Another peer's burst is its own; after a quiet minute a new burst begins.
  EXPECT_EQ(peers.Refused("10.0.0.10", now, 1300).count, 1u);
  now += 61s;
  const PeerMemory::RefusalLine fresh = peers.Refused("10.0.0.9", now, 1400);
  EXPECT_TRUE(fresh.write);
  EXPECT_EQ(fresh.count, 1u);
  EXPECT_EQ(fresh.since, 1400);
}

}  // namespace

}  // namespace web
