// What the server's access decision keeps apart from the requests: the password file's
// entries, read strictly, and what it remembers of each peer between requests: its failed
// sign-ins (a peer that keeps guessing waits longer and longer) and its refused requests
// (a burst of them is folded in the request log, so that it cannot push out the lines of
// who signed in).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace web {

// The password file ("httpauth.txt"): a line per user, "name:password". What follows a
// "#" is a comment (the option page writes comment lines); white space around an entry is
// dropped; a line without ":" is no entry.
struct PasswordFile {
  std::vector<std::string> entries;     // "name:password", in the file's order
  std::vector<std::string> complaints;  // a sentence per line that is not used as written
};
// The entries of the file's text. An entry with an empty name or an empty password is not
// used; an entry that a "#" cut short is used as cut, and said so (naming its user).
PasswordFile ParsePasswordFile(std::string_view text);
// Whether the credentials of a request ("name:password") are one of the entries. The time
// it takes tells nothing of how near a guess came to an entry: every entry is compared, a
// digest of each against one of the credentials, byte for byte to the end.
bool HoldsCredentials(const std::vector<std::string>& entries, std::string_view credentials);

// How a peer's failed sign-ins are slowed down.
struct SignInLimits {
  int freeFailures = 5;                 // failures in a row that cost the peer nothing
  int holdMs = 1000;                    // the wait after the next one, doubled with each further
  int maxHoldMs = 15 * 60 * 1000;       // ... up to this
  int forgetMs = 60 * 60 * 1000;        // a peer with no failure for this long starts afresh
};

// The peers the server remembers, a bounded number of them (the longest quiet go first).
// Thread-safe.
class PeerMemory {
 public:
  using Clock = std::chrono::steady_clock;

  void SetLimits(const SignInLimits& limits);

  enum class SignIn { Accepted, Refused, Held };
  struct SignInVerdict {
    SignIn outcome = SignIn::Refused;
    int failures = 0;     // failures in a row, this one included
    int holdSeconds = 0;  // Held: how long the peer still waits; Refused: the wait this failure began (0: none)
  };
  // Counts one sign-in of the peer whose credentials were `right`: a held peer is refused
  // before they count (Held), a right one clears its failures (Accepted), a wrong one adds
  // a failure and, past the free ones, holds the peer (Refused).
  SignInVerdict SignInAttempt(const std::string& peer, bool right, Clock::time_point now);

  struct RefusalLine {
    bool write = false;
    std::uint64_t count = 0;  // refused requests of the peer's burst, this one included
    std::time_t since = 0;    // when the burst began
  };
  // Counts a refused request of the peer for the request log: the first lines of a burst
  // are written, then only the 16th, 32nd, 64th ... (each saying how many came); a burst
  // ends when the peer has been refused nothing for a minute.
  RefusalLine Refused(const std::string& peer, Clock::time_point now, std::time_t wallNow);

  static constexpr std::size_t kMaxPeers = 4096;
  static constexpr std::uint64_t kBurstLines = 10;

 private:
  struct Record {
    int failures = 0;
    Clock::time_point lastFailure{};
    Clock::time_point heldUntil{};
    std::uint64_t refusals = 0;
    Clock::time_point lastRefusal{};
    std::time_t burstSince = 0;
    Clock::time_point lastSeen{};
  };
  Record& Find(const std::string& peer, Clock::time_point now);

  std::mutex mu_;
  SignInLimits limits_;
  std::unordered_map<std::string, Record> peers_;
};

}  // namespace web
