/*
 * Reads the password file into entries plus a complaint for each line it drops or cuts, checks a
 * request's credentials against those entries, and keeps per-peer state for sign-in holds and for
 * folding refusal log lines. HoldsCredentials compares SHA-256 digests of every entry, so its time
 * does not follow the guess. Both PeerMemory calls take the mutex and then go through Find, which
 * creates a record on first sight, evicts one at kMaxPeers and stamps lastSeen. SetLimits clamps
 * the limits both calls read.
 */
#include "web/http/access_guard.h"

#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text/text.h"
#include "web/http/response.h"

namespace web {

namespace {

// A user name as trayhub's log shows it: one line, at most 64 bytes.
std::string ShownName(std::string_view name) {
  std::string shown = SanitizeHeaderValue(name);
  // A long name is cut to the prefix Utf8PrefixLength allows within 64 bytes and marked with
  // "...". For example, 100 'n' become 64 'n' followed by "...".
  if (shown.size() > 64) {
    shown.resize(platform::Utf8PrefixLength(shown, 64));
    shown += "...";
  }
  return "\"" + shown + "\"";
}

}  // namespace

PasswordFile ParsePasswordFile(std::string_view text) {
  PasswordFile file;
  std::size_t number = 0;
  // Empty lines are kept so that the count matches the file's own line numbers in the complaints.
  for (std::string_view line : platform::SplitKeepingEmpty(text, '\n')) {
    ++number;
    const std::size_t hash = line.find('#');
    // The cut at "#" comes before trimming, so blanks in front of a comment go too: "alice:secret
    // # x" gives "alice:secret".
    std::string entry = platform::Trim(line.substr(0, hash));
    const std::size_t colon = entry.find(':');
    // Lines without a colon are skipped with no complaint, such as "carol" or a blank line.
    if (colon == std::string::npos) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // This also catches a line that trims down to ":" alone, such as "  : ".
    if (colon == 0) {
      file.complaints.push_back(where + "an entry without a user name is not used");
      continue;
    }
    const std::string user = ShownName(std::string_view(entry).substr(0, colon));
    // A "#" in a password would end it there: the person learns why that password fails.
    if (hash != std::string_view::npos) {
      file.complaints.push_back(where + "the entry of user " + user + " ends at its \"#\" (what follows is a comment)");
    }
    // "bob:#x" reaches this point as "bob:" and gets both the "#" complaint and this one.
    if (colon + 1 == entry.size()) {
      file.complaints.push_back(where + "user " + user + " has no password and is not used");
      continue;
    }
    // The whole "name:password" is kept, and colons after the first stay part of the password:
    // "bob:pa:ss".
    file.entries.push_back(std::move(entry));
  }
  return file;
}

namespace {

using Digest = std::array<std::uint8_t, SHA256_DIGEST_SIZE>;

Digest DigestOf(std::string_view text) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  Digest digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace

bool HoldsCredentials(const std::vector<std::string>& entries, std::string_view credentials) {
  // Digests of one size: neither an entry's length nor where a guess first differs
  // changes how long the comparison takes, and no entry ends it early.
  const Digest guess = DigestOf(credentials);
  // The results are ORed rather than returned, so a match in the first entry still runs the rest.
  int held = 0;
  for (const std::string& entry : entries) {
    const Digest known = DigestOf(entry);
    // memeql_sec returns nonzero for equal digests.
    held |= memeql_sec(known.data(), guess.data(), guess.size());
  }
  return held != 0;
}

void PeerMemory::SetLimits(const SignInLimits& limits) {
  std::lock_guard<std::mutex> lock(mu_);
  limits_ = limits;
  // A negative freeFailures would make the first failure already holding.
  limits_.freeFailures = std::max(0, limits.freeFailures);
  // A holdMs of at least 1 lets the doubling in SignInAttempt grow toward maxHoldMs.
  limits_.holdMs = std::max(1, limits.holdMs);
  limits_.maxHoldMs = std::max(limits_.holdMs, limits.maxHoldMs);
}

PeerMemory::Record& PeerMemory::Find(const std::string& peer, Clock::time_point now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    // At capacity, one record is evicted before the new peer is added, so the map never grows past
    // kMaxPeers.
    if (peers_.size() >= kMaxPeers) {
      // A held peer stays as long as another can go: the quietest of those that are not held.
      auto oldest = peers_.end();
      for (auto p = peers_.begin(); p != peers_.end(); ++p) {
        const bool held = now < p->second.heldUntil;
        const bool oldestHeld = oldest != peers_.end() && now < oldest->second.heldUntil;
        // The first record seen is taken. After that, an unheld record beats a held one, and
        // between two of the same kind the older lastSeen wins.
        if (oldest == peers_.end() || (oldestHeld && !held) ||
            (held == oldestHeld && p->second.lastSeen < oldest->second.lastSeen)) {
          oldest = p;
        }
      }
      peers_.erase(oldest);
    }
    it = peers_.emplace(peer, Record{}).first;
  }
  // Every lookup, refusals included, refreshes lastSeen, and eviction ranks by that value.
  it->second.lastSeen = now;
  return it->second;
}

PeerMemory::SignInVerdict PeerMemory::SignInAttempt(const std::string& peer, bool right, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  Record& r = Find(peer, now);
  // Forgetting is checked before the hold, so a peer quiet for forgetMs restarts its count even if
  // a hold is still running.
  if (r.failures > 0 && now - r.lastFailure > std::chrono::milliseconds(limits_.forgetMs)) r.failures = 0;
  auto seconds = [](Clock::duration d) {
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(d).count());
  };
  // A held attempt changes no count. Its seconds are rounded up and are at least 1.
  if (now < r.heldUntil) return {SignIn::Held, r.failures, std::max(1, seconds(r.heldUntil - now))};
  if (right) {
    r.failures = 0;
    return {SignIn::Accepted, 0, 0};
  }
  ++r.failures;
  r.lastFailure = now;
  SignInVerdict verdict{SignIn::Refused, r.failures, 0};
  // Example with freeFailures 2, holdMs 1000 and maxHoldMs 5000. Failures 3, 4 and 5 hold 1000,
  // 2000 and 4000. Failure 6 doubles to 8000 and is capped at 5000. The loop stops once hold
  // reaches the cap.
  if (r.failures > limits_.freeFailures) {
    long long hold = limits_.holdMs;
    for (int i = limits_.freeFailures + 1; i < r.failures && hold < limits_.maxHoldMs; ++i) hold *= 2;
    hold = std::min<long long>(hold, limits_.maxHoldMs);
    r.heldUntil = now + std::chrono::milliseconds(hold);
    verdict.holdSeconds = std::max(1, seconds(std::chrono::milliseconds(hold)));
  }
  return verdict;
}

PeerMemory::RefusalLine PeerMemory::Refused(const std::string& peer, Clock::time_point now, std::time_t wallNow) {
  std::lock_guard<std::mutex> lock(mu_);
  Record& r = Find(peer, now);
  // A new burst starts when there is none yet or the last refusal was over a minute ago.
  // burstSince is taken from the wall clock.
  if (r.refusals == 0 || now - r.lastRefusal > std::chrono::minutes(1)) {
    r.refusals = 0;
    r.burstSince = wallNow;
  }
  ++r.refusals;
  r.lastRefusal = now;
  // The first kBurstLines are written, then only powers of two: 16 gives 16 & 15 == 0, while 17
  // gives 17 & 16 != 0.
  const bool write = r.refusals <= kBurstLines || (r.refusals & (r.refusals - 1)) == 0;
  return {write, r.refusals, r.burstSince};
}

}  // namespace web
