// Walks (a GetFirst... then GetNext... over a list of the device) kept per caller
// (KernelDevice::GetRequestCaller): two processes, or two threads, listing at once never
// move each other's place. A caller keeps one walk of a kind; the walks of callers gone
// quiet make room for new ones (a web page's walk runs on a thread of its own each time).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

namespace device {

template <class Walk>
class CallerWalks {
 public:
  static constexpr std::size_t kMaxWalks = 16;

  // The caller's new walk, in place of one it had.
  Walk& Start(std::uint32_t caller) {
    walks_.erase(caller);
    if (walks_.size() >= kMaxWalks) {
      walks_.erase(std::min_element(walks_.begin(), walks_.end(), [](const auto& a, const auto& b) {
        return a.second.lastStep < b.second.lastStep;
      }));
    }
    Entry& entry = walks_[caller];
    entry.lastStep = ++steps_;
    return entry.walk;
  }
  // The caller's walk, as a step of it; null when it has none (never started, ended, or
  // made room).
  Walk* Step(std::uint32_t caller) {
    const auto it = walks_.find(caller);
    if (it == walks_.end()) return nullptr;
    it->second.lastStep = ++steps_;
    return &it->second.walk;
  }
  void End(std::uint32_t caller) { walks_.erase(caller); }
  void Clear() { walks_.clear(); }
  std::size_t Size() const { return walks_.size(); }

 private:
  struct Entry {
    Walk walk{};
    std::uint64_t lastStep = 0;
  };
  std::map<std::uint32_t, Entry> walks_;
  std::uint64_t steps_ = 0;
};

}  // namespace device
