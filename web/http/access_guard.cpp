#include "web/http/access_guard.h"

#include "platform/text/text.h"
#include "web/http/response.h"

namespace web {

namespace {

// A user name as trayhub's log shows it: one line, at most 64 bytes.
std::string ShownName(std::string_view name) {
  std::string shown = SanitizeHeaderValue(name);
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
  for (std::string_view line : platform::SplitKeepingEmpty(text, '\n')) {
    ++number;
    const std::size_t hash = line.find('#');
    std::string entry = platform::Trim(line.substr(0, hash));
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (colon == 0) {
      file.complaints.push_back(where + "an entry without a user name is not used");
      continue;
    }
    const std::string user = ShownName(std::string_view(entry).substr(0, colon));
    // A "#" in a password would end it there: the person learns why that password fails.
    if (hash != std::string_view::npos) {
      file.complaints.push_back(where + "the entry of user " + user + " ends at its \"#\" (what follows is a comment)");
    }
    if (colon + 1 == entry.size()) {
      file.complaints.push_back(where + "user " + user + " has no password and is not used");
      continue;
    }
    file.entries.push_back(std::move(entry));
  }
  return file;
}

PeerMemory::Record& PeerMemory::Find(const std::string& peer, Clock::time_point now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    if (peers_.size() >= kMaxPeers) {
      auto oldest = peers_.begin();
      for (auto p = peers_.begin(); p != peers_.end(); ++p) {
        if (p->second.lastSeen < oldest->second.lastSeen) oldest = p;
      }
      peers_.erase(oldest);
    }
    it = peers_.emplace(peer, Record{}).first;
  }
  it->second.lastSeen = now;
  return it->second;
}

PeerMemory::RefusalLine PeerMemory::Refused(const std::string& peer, Clock::time_point now, std::time_t wallNow) {
  std::lock_guard<std::mutex> lock(mu_);
  Record& r = Find(peer, now);
  if (r.refusals == 0 || now - r.lastRefusal > std::chrono::minutes(1)) {
    r.refusals = 0;
    r.burstSince = wallNow;
  }
  ++r.refusals;
  r.lastRefusal = now;
  const bool write = r.refusals <= kBurstLines || (r.refusals & (r.refusals - 1)) == 0;
  return {write, r.refusals, r.burstSince};
}

}  // namespace web
