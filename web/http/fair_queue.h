// Waiting work in the order it is to be served, so that no peer's flood holds the others
// up: local peers before remote ones, within each class the peers in turn (round robin),
// each peer's own entries in the order they came. The server's requests waiting for a
// worker and pages waiting for the page lock queue here.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace web {

template <class T>
class FairQueue {
 public:
  // What a server of the queue (Serve) says of the entry it was offered.
  enum class Offer {
    kTaken,      // served: it leaves the queue, its peer's turn passes
    kSkipPeer,   // the peer may have no more now: its other entries wait as well
    kSkipClass,  // no peer of this class may have more now
    kStop,       // nothing more can be served now
  };

  void Push(const std::string& peer, bool local, T item) {
    Class& c = classes_[local ? 0 : 1];
    auto [at, added] = c.queues.try_emplace(peer);
    if (added) at->second.turn = c.turns.insert(c.turns.end(), peer);
    at->second.items.push_back(std::move(item));
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The entry served next when every peer may have more; nullptr when the queue is empty.
  const T* Front() const {
    for (const Class& c : classes_) {
      if (!c.turns.empty()) return &c.queues.at(c.turns.front()).items.front();
    }
    return nullptr;
  }
  // Takes the entry Front gave: its peer's turn passes to the next peer of its class.
  void PopFront() {
    for (Class& c : classes_) {
      if (!c.turns.empty()) {
        Take(c, c.turns.begin());
        return;
      }
    }
  }

  // Removes one entry equal to `item` (one that gave up waiting); false when none is there.
  bool Remove(const std::string& peer, bool local, const T& item) {
    Class& c = classes_[local ? 0 : 1];
    const auto at = c.queues.find(peer);
    if (at == c.queues.end()) return false;
    std::deque<T>& items = at->second.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (*it == item) {
        items.erase(it);
        --size_;
        if (items.empty()) {
          c.turns.erase(at->second.turn);
          c.queues.erase(at);
        }
        return true;
      }
    }
    return false;
  }

  // Offers entries to `serve(const T&)` -> Offer in the queue's order until it stops or
  // nothing is left that may be served.
  template <class Server>
  void Serve(Server&& serve) {
    for (Class& c : classes_) {
      auto next = c.turns.begin();
      while (next != c.turns.end()) {
        const auto turn = next++;
        switch (serve(std::as_const(c.queues.at(*turn).items.front()))) {
          case Offer::kTaken:
            // To the back, where this pass meets it again when it has more.
            if (Take(c, turn) && next == c.turns.end()) next = turn;
            break;
          case Offer::kSkipPeer: break;
          case Offer::kSkipClass: next = c.turns.end(); break;
          case Offer::kStop: return;
        }
      }
    }
  }

 private:
  struct PeerQueue {
    std::deque<T> items;
    std::list<std::string>::iterator turn;
  };
  struct Class {
    std::list<std::string> turns;  // peers with entries, the one to be served next first
    std::unordered_map<std::string, PeerQueue> queues;
  };

  // Takes the peer's first entry and moves the peer to the back; false when it has none left
  // (the peer, and `turn`, are then gone).
  bool Take(Class& c, std::list<std::string>::iterator turn) {
    const auto at = c.queues.find(*turn);
    at->second.items.pop_front();
    --size_;
    if (at->second.items.empty()) {
      c.queues.erase(at);
      c.turns.erase(turn);
      return false;
    }
    c.turns.splice(c.turns.end(), c.turns, turn);
    return true;
  }

  Class classes_[2];  // local, remote
  std::size_t size_ = 0;
};

}  // namespace web
